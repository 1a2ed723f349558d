// The operator panel's files and configuration on the twin's control endpoint: what is served,
// and that nothing outside the page's own files is.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/network.h"
#include "twin/endpoint/control_endpoint.h"

namespace {

// Builds a small panel directory on disk, hands it to a control endpoint and asks for paths by
// calling respond() directly, with no socket involved. The reply comes back as raw HTTP text,
// which the fixture's helpers cut into status, header and body. The action target does nothing,
// since these requests are about files and configuration. The directory must be filled before
// serveFiles() is called, and it is removed after each test.
struct NoTarget : twin::ActionTarget {
  void sendLine(const std::string&) override {}
  void powerCycle(uint64_t) override {}
  void resetController() override {}
};

class PanelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // the removal that follows clears what an earlier process with the same id may have left.
    dir_ =
        std::filesystem::temp_directory_path() / ("qelo-panel-files-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    // Files to be served and files to be refused both really exist, so a 404 for package.json or
    // .secret shows a refusal and not a missing file.
    for (const char* f : {"index.html", "js/app.js", "style.css", "node_modules/uplot/dist/u.js",
                          "node_modules/playwright-core/index.js", "package.json", ".secret",
                          "tests/browser.test.js"}) {
      const std::filesystem::path p = dir_ / "panel" / f;
      std::filesystem::create_directories(p.parent_path());
      // Each file's content names its own path, so a body tells which file was read. The temporary
      // stream closes at the end of the statement, which puts the text on disk before any request.
      std::ofstream(p) << "content of " << f;
    }
    // This lies one level above the served root, where the paths with dot segments would lead if
    // they were followed.
    std::ofstream(dir_ / "outside.txt") << "not the panel's";
    std::filesystem::create_directories(dir_ / "panel" / "empty-dir");
    std::string error;
    ASSERT_TRUE(ep_.serveFiles((dir_ / "panel").string(), &error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // In "HTTP/1.1 200 OK" the version and the space take 9 characters, so the three digits of the
  // code start at index 9.
  static int status(const std::string& reply) { return std::stoi(reply.substr(9, 3)); }
  static std::string header(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n\r\n"));
  }
  // Skips the 4 characters of the blank-line separator; the reply must contain one.
  static std::string body(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
  }

  std::filesystem::path dir_;
  NoTarget target_;
  // Declared after target_, because members are built in order of declaration and the endpoint is
  // given the target in its constructor.
  twin::ControlEndpoint ep_{target_, [] { return nlohmann::json::object(); }};
};

TEST_F(PanelFiles, ServesThePagesOwnFilesOnly) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // for 200
    // Null where the body is not compared, as for /state.
    const char* content;
  } cases[] = {
      {"GET", "/", 200, "text/html", "content of index.html"},
      {"GET", "/?controller=http://10.0.0.5", 200, "text/html", "content of index.html"},
      {"GET", "/js/app.js", 200, "text/javascript", "content of js/app.js"},
      {"GET", "/style.css", 200, "text/css", "content of style.css"},
      {"GET", "/node_modules/uplot/dist/u.js", 200, "text/javascript",
       "content of node_modules/uplot/dist/u.js"},
      {"GET", "/node_modules/playwright-core/index.js", 404, nullptr, nullptr},
      {"GET", "/package.json", 404, nullptr, nullptr},
      {"GET", "/tests/browser.test.js", 404, nullptr, nullptr},
      {"GET", "/.secret", 404, nullptr, nullptr},
      {"GET", "/../outside.txt", 404, nullptr, nullptr},
      {"GET", "/js/../../outside.txt", 404, nullptr, nullptr},
      {"GET", "/%2e%2e/outside.txt", 404, nullptr, nullptr},
      {"GET", "//etc/passwd", 404, nullptr, nullptr},
      {"GET", "/empty-dir", 404, nullptr, nullptr},
      {"GET", "/missing.js", 404, nullptr, nullptr},
      {"GET", "relative.js", 404, nullptr, nullptr},
      {"POST", "/", 404, nullptr, nullptr},
      {"GET", "/state", 200, "application/json", nullptr},  // the endpoint's own routes come first
  };
  for (const auto& c : cases) {
    const std::string reply = ep_.respond(c.method, c.path, "");
    EXPECT_EQ(status(reply), c.status) << c.method << " " << c.path;
    if (c.status != 200) continue;
    // A substring match, so the header may carry a suffix such as a charset.
    EXPECT_NE(header(reply).find("Content-Type: " + std::string(c.type)), std::string::npos)
        << c.path;
    if (c.content) {
      EXPECT_EQ(body(reply), c.content) << c.path;
    }
  }
}

TEST_F(PanelFiles, ConfigNamesTheControllersHostAddress) {
  // The mapping is made after the endpoint was built and given its files, so the reply must look
  // the address up at the time of the request. Port 80 on the controller becomes 18080 on the
  // host.
  host::mapControllerPort(80, {"127.0.0.1", 18080});
  const std::string reply = ep_.respond("GET", "/panel-config", "");
  ASSERT_EQ(status(reply), 200);
  const nlohmann::json j = nlohmann::json::parse(body(reply));
  EXPECT_EQ(j["controller"], "http://127.0.0.1:18080");
  EXPECT_EQ(j["twin"], true);
  // A known route with the wrong method gives 405, whereas a POST to a file path such as / gives
  // 404.
  EXPECT_EQ(status(ep_.respond("POST", "/panel-config", "{}")), 405);
}

}  // namespace
