#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace qtest {
namespace {

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Subprocess::~Subprocess() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    wait(5000);
  }
  for (int fd : {in_, outFd_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Subprocess::start(const std::vector<std::string>& argv) {
  int inP[2], outP[2], errP[2];
  if (pipe(inP) || pipe(outP) || pipe(errP)) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(inP[0], 0);
    dup2(outP[1], 1);
    dup2(errP[1], 2);
    for (int fd : {inP[0], inP[1], outP[0], outP[1], errP[0], errP[1]}) ::close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ::close(inP[0]);
  ::close(outP[1]);
  ::close(errP[1]);
  in_ = inP[1];
  outFd_ = outP[0];
  errFd_ = errP[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  return true;
}

size_t Subprocess::unreadInput() const {
  int n = 0;
  if (in_ < 0 || ioctl(in_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

void Subprocess::write(const std::string& bytes) {
  size_t off = 0;
  while (in_ >= 0 && off < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

void Subprocess::closeStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void Subprocess::pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n;
    while ((n = ::read(fds[i].fd, buf, sizeof buf)) > 0) {
      (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
    }
  }
}

bool Subprocess::waitForOutput(const std::string& needle, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  while (out_.find(needle) == std::string::npos) {
    long long left = end - nowMs();
    if (left <= 0) return false;
    pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

bool Subprocess::waitForError(const std::string& needle, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  while (err_.find(needle) == std::string::npos) {
    long long left = end - nowMs();
    if (left <= 0) return false;
    pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

void Subprocess::signal(int sig) {
  if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

int Subprocess::wait(int timeoutMs) {
  if (status_ >= 0) return status_;
  const long long end = nowMs() + timeoutMs;
  while (true) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pump(0);
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (nowMs() >= end) return -1;
    pump(20);
  }
}

}  // namespace qtest
