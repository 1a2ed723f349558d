// Starts qelo-sim with pipes for its serial port and messages, and reads both on threads.
#include "twin_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>

namespace soak {
namespace {

// readSerial compares whole lines with this text, so the firmware's line must match it character
// for character. Otherwise ethernetUp_ stays false and waitStarted runs into its timeout.
const char kEthernetLine[] = "[ETH] HTTP JSON mode on port 80, endpoint /json";
const size_t kRecentLines = 40;

// Calls `fn` for each line read from `fd` until its end; CR LF stripped.
template <typename Fn>
void eachLine(int fd, Fn fn) {
  // Holds the unfinished end of the text between reads: after "ab\ncd" arrives, fn gets "ab" and
  // "cd" waits for the rest of its line.
  std::string pending;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      fn(pending.substr(start, end - start));
    }
    pending.erase(0, start);
  }
  // Text after the last line end is still delivered, so the last words of a child that dies in
  // mid-line are kept.
  if (!pending.empty()) fn(pending);
}

}  // namespace

TwinProcess::~TwinProcess() {
  stop(10.0);
}

bool TwinProcess::start(const std::string& sim, const std::vector<std::string>& args,
                        LineFn onSerial, std::string* error) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the child's program, while the copies dup2 makes lose
  // the flag and stay open. A child that inherited in[1] would never see the end of its own input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> all{sim};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(sim.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent. start() has returned true by then, so the failure shows up as status 127 from
    // stop().
    _exit(127);
  }
  // The parent must drop the child's ends: with out[1] or err[1] still open here, the readers
  // would never reach end of file and stop() would hang in join.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // Set before the reader thread starts, since readSerial calls it without the lock.
  onSerial_ = std::move(onSerial);
  serialReader_ = std::thread([this] { readSerial(); });
  messageReader_ = std::thread([this] { readMessages(); });
  return true;
}

void TwinProcess::readSerial() {
  eachLine(out_, [this](const std::string& line) {
    if (line == kEthernetLine) {
      std::lock_guard<std::mutex> lock(mutex_);
      ethernetUp_ = true;
      changed_.notify_all();
    }
    onSerial_(line);
  });
}

void TwinProcess::readMessages() {
  static const std::regex served(R"(is served on 127\.0\.0\.1:(\d+))");
  static const std::regex hold(R"(clock hold on 127\.0\.0\.1:(\d+))");
  eachLine(err_, [this](const std::string& line) {
    std::smatch m;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first lines name the ports; the rest are only kept for a failure report.
    if (!httpPort_ && std::regex_search(line, m, served)) httpPort_ = std::stoi(m[1]);
    if (!holdPort_ && std::regex_search(line, m, hold)) holdPort_ = std::stoi(m[1]);
    recent_.push_back(line);
    if (recent_.size() > kRecentLines) recent_.pop_front();
    changed_.notify_all();
  });
}

bool TwinProcess::waitStarted(double timeoutS) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A port of 0 means not logged yet. The predicate is tested before the wait too, so a start that
  // has already completed returns at once.
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutS),
                           [this] { return ethernetUp_ && httpPort_ && holdPort_; });
}

bool TwinProcess::send(const std::string& line) {
  const std::string bytes = line + "\n";
  size_t done = 0;
  // A pipe may take only part of the line, so the loop goes on from the first byte not yet
  // written.
  while (done < bytes.size()) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

long TwinProcess::rssKb() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      long kb = -1;
      f >> kb;
      return kb;
    }
  }
  return -1;
}

int TwinProcess::stop(double timeoutS) {
  // With no child left, as after an earlier stop(), this returns at once, so the destructor may
  // follow an explicit stop().
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  close(in_);
  // The readers end once the child's ends of the pipes are closed. They are joined before out_ and
  // err_ are closed, so neither reads from a descriptor number that has been reused.
  if (serialReader_.joinable()) serialReader_.join();
  if (messageReader_.joinable()) messageReader_.join();
  close(out_);
  close(err_);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TwinProcess::recentMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string& l : recent_) all += "  " + l + "\n";
  return all;
}

}  // namespace soak
