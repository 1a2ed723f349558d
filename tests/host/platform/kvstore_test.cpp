// The settings store: Mbed's return codes and key rules, and records that are never torn.
#include <gtest/gtest.h>
#include <kvstore_global_api.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/platform.h"
#include "support/harness.h"

namespace {

class KvStore : public ::testing::Test {
 protected:
  void SetUp() override { host::setKvDirectory(qtest::makeTempDir("kvstore")); }
};

TEST_F(KvStore, RoundTripAndPartitionPrefix) {
  const double v = 2.5;
  ASSERT_EQ(kv_set("Pressure1_SETPOINT", &v, sizeof v, 0), MBED_SUCCESS);
  double out = 0;
  size_t got = 0;
  ASSERT_EQ(kv_get("/kv/Pressure1_SETPOINT", &out, sizeof out, &got), MBED_SUCCESS);
  EXPECT_EQ(out, 2.5);
  EXPECT_EQ(got, sizeof out);
  const double w = -1.0;
  ASSERT_EQ(kv_set("/kv/Pressure1_SETPOINT", &w, sizeof w, 0), MBED_SUCCESS);
  ASSERT_EQ(kv_get("Pressure1_SETPOINT", &out, sizeof out, nullptr), MBED_SUCCESS);
  EXPECT_EQ(out, -1.0);
}

TEST_F(KvStore, MissingKeyLeavesTheBufferAlone) {
  char buf[4] = {'a', 'b', 'c', 'd'};
  size_t got = 99;
  EXPECT_EQ(kv_get("nothing", buf, sizeof buf, &got), MBED_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(0, memcmp(buf, "abcd", 4));
  EXPECT_EQ(got, 99u);
}

TEST_F(KvStore, ShortBufferTruncatesLongBufferKeepsItsTail) {
  const char rec[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  ASSERT_EQ(kv_set("rec", rec, sizeof rec, 0), MBED_SUCCESS);
  char small[3];
  size_t got = 0;
  EXPECT_EQ(kv_get("rec", small, sizeof small, &got), MBED_SUCCESS);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(0, memcmp(small, "123", 3));
  char big[10];
  memset(big, 'x', sizeof big);
  EXPECT_EQ(kv_get("rec", big, sizeof big, &got), MBED_SUCCESS);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(0, memcmp(big, "12345678xx", 10));
}

// No key can name a file outside the store.
TEST_F(KvStore, KeysAreCheckedAsTheControllerChecksThem) {
  const int32_t v = 1;
  const std::string longKey(128, 'k');
  struct Case {
    const char* key;
    int rc;
  } cases[] = {
      {"", MBED_ERROR_INVALID_ARGUMENT},
      {"/kv/", MBED_ERROR_INVALID_ARGUMENT},
      {"a/b", MBED_ERROR_INVALID_ARGUMENT},
      {"/kv/../escape", MBED_ERROR_INVALID_ARGUMENT},
      {"/other/key", MBED_ERROR_ITEM_NOT_FOUND},
      {"sp ace", MBED_ERROR_INVALID_ARGUMENT},
      {"star*", MBED_ERROR_INVALID_ARGUMENT},
      {"back\\slash", MBED_ERROR_INVALID_ARGUMENT},
      {"quote\"", MBED_ERROR_INVALID_ARGUMENT},
      {longKey.c_str(), MBED_ERROR_INVALID_ARGUMENT},
      {"..", MBED_SUCCESS},  // a legal key, stored inside the store like any other
      {".", MBED_SUCCESS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv_set(c.key, &v, sizeof v, 0), c.rc) << "'" << c.key << "'";
  }
  EXPECT_EQ(kv_set(nullptr, &v, sizeof v, 0), MBED_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(kv_set("ok", nullptr, 4, 0), MBED_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(kv_set("empty", nullptr, 0, 0), MBED_SUCCESS);
  int32_t out = 0;
  EXPECT_EQ(kv_get("..", &out, sizeof out, nullptr), MBED_SUCCESS);
  EXPECT_EQ(out, 1);
}

// The benchmarks' dropping store: writes are checked, answered as done and leave nothing; once
// it is off again the store keeps records as before.
TEST_F(KvStore, DroppedWritesAreCheckedAndLeaveNoRecord) {
  const int32_t v = 7;
  host::setKvDiscard(true);
  EXPECT_EQ(kv_set("Pressure1_SETPOINT", &v, sizeof v, 0), MBED_SUCCESS);
  EXPECT_EQ(kv_set("sp ace", &v, sizeof v, 0), MBED_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(kv_set("ok", nullptr, 4, 0), MBED_ERROR_INVALID_ARGUMENT);
  host::setKvDiscard(false);
  int32_t out = 0;
  EXPECT_EQ(kv_get("Pressure1_SETPOINT", &out, sizeof out, nullptr), MBED_ERROR_ITEM_NOT_FOUND);
  ASSERT_EQ(kv_set("Pressure1_SETPOINT", &v, sizeof v, 0), MBED_SUCCESS);
  EXPECT_EQ(kv_get("Pressure1_SETPOINT", &out, sizeof out, nullptr), MBED_SUCCESS);
  EXPECT_EQ(out, 7);
}

TEST_F(KvStore, ResetErasesEveryRecordOfThePartition) {
  const int32_t v = 5;
  ASSERT_EQ(kv_set("a", &v, sizeof v, 0), MBED_SUCCESS);
  ASSERT_EQ(kv_set("b", &v, sizeof v, 0), MBED_SUCCESS);
  EXPECT_EQ(kv_reset("/other/"), MBED_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(kv_get("a", nullptr, 0, nullptr), MBED_SUCCESS);
  EXPECT_EQ(kv_reset("/kv/"), MBED_SUCCESS);
  int32_t out = 0;
  EXPECT_EQ(kv_get("a", &out, sizeof out, nullptr), MBED_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(kv_get("b", &out, sizeof out, nullptr), MBED_ERROR_ITEM_NOT_FOUND);
}

TEST_F(KvStore, WriteOnceRecordKeepsItsValue) {
  const int32_t a = 1, b = 2;
  ASSERT_EQ(kv_set("once", &a, sizeof a, KV_WRITE_ONCE_FLAG), MBED_SUCCESS);
  EXPECT_EQ(kv_set("once", &b, sizeof b, 0), MBED_ERROR_WRITE_PROTECTED);
  int32_t out = 0;
  ASSERT_EQ(kv_get("once", &out, sizeof out, nullptr), MBED_SUCCESS);
  EXPECT_EQ(out, 1);
}

// Only writes the store could not make count as failures; refused keys and write-once records
// are answers, not faults.
TEST_F(KvStore, FailedWritesAreCountedAndStillReportedAsTheControllerDoes) {
  const std::string dir = host::kvDirectory();
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  std::string error;
  ASSERT_TRUE(host::checkKvDirectory(&error)) << error;  // creates it again
  EXPECT_TRUE(fopen((dir + "/.tmp.trial").c_str(), "r") == nullptr) << "the trial is removed";

  const uint64_t before = host::kvWriteFailures();
  const int32_t v = 7;
  ASSERT_EQ(kv_set("once", &v, sizeof v, KV_WRITE_ONCE_FLAG), MBED_SUCCESS);
  EXPECT_EQ(kv_set("once", &v, sizeof v, 0), MBED_ERROR_WRITE_PROTECTED);
  EXPECT_EQ(kv_set("bad key", &v, sizeof v, 0), MBED_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(host::kvWriteFailures(), before);

  // The folder gives way to a plain file: every write fails, and the start-up check refuses it.
  ASSERT_EQ(kv_reset("/kv/"), MBED_SUCCESS);
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  FILE* f = fopen(dir.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(kv_set("Pressure1_SETPOINT", &v, sizeof v, 0), MBED_ERROR_WRITE_FAILED);
  EXPECT_EQ(kv_set("Flow1_SETPOINT", &v, sizeof v, 0), MBED_ERROR_WRITE_FAILED);
  EXPECT_EQ(host::kvWriteFailures(), before + 2);
  EXPECT_FALSE(host::checkKvDirectory(&error));
  EXPECT_EQ(error, "cannot create the settings store directory " + dir + ": " + strerror(ENOTDIR));
  remove(dir.c_str());
}

// A writer killed at arbitrary moments never leaves a record half old, half new.
TEST_F(KvStore, KilledWriterNeverLeavesATornRecord) {
  const size_t kSize = 64 * 1024;
  for (int round = 0; round < 12; ++round) {
    // Even rounds kill only once the writer has told that its first record landed, so they
    // always find a record to check; odd rounds may kill before that.
    const bool afterFirst = round % 2 == 0;
    int landed[2];
    ASSERT_EQ(pipe(landed), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(landed[0]);
      std::vector<uint8_t> buf(kSize);
      for (uint8_t gen = 0;; ++gen) {
        memset(buf.data(), gen, kSize);
        if (kv_set("big", buf.data(), kSize, 0) == MBED_SUCCESS && landed[1] >= 0) {
          const char one = 1;
          if (write(landed[1], &one, 1) != 1) _exit(2);
          close(landed[1]);
          landed[1] = -1;
        }
      }
    }
    close(landed[1]);
    if (afterFirst) {
      char one = 0;
      ASSERT_EQ(read(landed[0], &one, 1), 1) << "round " << round;
    }
    usleep(2000 + 1500 * round);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(landed[0]);  // only now, so the writer's note never meets a closed pipe
    std::vector<uint8_t> out(kSize + 16, 0xEE);
    size_t got = 0;
    int rc = kv_get("big", out.data(), out.size(), &got);
    if (!afterFirst && rc == MBED_ERROR_ITEM_NOT_FOUND) continue;  // killed before any record
    ASSERT_EQ(rc, MBED_SUCCESS);
    ASSERT_EQ(got, kSize) << "round " << round;
    for (size_t i = 1; i < kSize; ++i) {
      ASSERT_EQ(out[i], out[0]) << "torn at byte " << i << " in round " << round;
    }
  }
}

// A writer killed before its rename leaves a temporary file; taking the store again clears it,
// so a store that loses power again and again does not grow.
TEST_F(KvStore, TakingTheStoreClearsWhatAKilledWriterLeft) {
  const std::string dir = host::kvDirectory();
  ASSERT_EQ(kv_set("kept", "x", 1, 0), MBED_SUCCESS);
  for (const char* name : {"/.tmp.AbC123", "/.tmp.zz"}) {
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("half a record", f);
    std::fclose(f);
  }
  host::setKvDirectory(dir);
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.' || std::strncmp(e->d_name, ".tmp.", 5) == 0) names.push_back(e->d_name);
  }
  closedir(d);
  EXPECT_EQ(names, std::vector<std::string>{"k.kept"});
  char out = 0;
  EXPECT_EQ(kv_get("kept", &out, 1, nullptr), MBED_SUCCESS);
  EXPECT_EQ(out, 'x');
}

}  // namespace
