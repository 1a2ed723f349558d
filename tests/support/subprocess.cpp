/*
 * Starts a child with pipes on its three standard streams, collects what it writes and reaps it.
 * launch() does the fork and exec for both start() forms; after that either pump() appends to out_
 * and err_ whenever the caller waits, or two threads run readLines(). wakeFd_ tells the two ways
 * apart: it is open only with reader threads. status_ stays -1 until reap() has the exit status,
 * and closeAll() comes after that, because the readers finish on what is then left in the pipes.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace harness {
namespace {

// The steady clock keeps deadlines right when the system time is changed during a wait.
long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Setting -1 makes a second close do nothing; otherwise it could hit an unrelated descriptor that
// has since been given the same number.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Subprocess::~Subprocess() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  closeAll();
}

bool Subprocess::start(const std::vector<std::string>& argv, std::string* error) {
  if (!launch(argv, error)) return false;
  // pump() reads until nothing is left; on a blocking pipe its last read would hang.
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  return true;
}

bool Subprocess::start(const std::vector<std::string>& argv, LineFn onOut, LineFn onErr,
                       std::string* error) {
  if (!launch(argv, error)) return false;
  // Created before the threads, since both poll it from their first round.
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  outReader_ = std::thread([this, fn = std::move(onOut)] { readLines(outFd_, fn); });
  errReader_ = std::thread([this, fn = std::move(onErr)] { readLines(errFd_, fn); });
  return true;
}

bool Subprocess::launch(const std::vector<std::string>& argv, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (pid_ > 0) {
    *error = "already started";
    return false;
  }
  if (argv.empty()) {
    *error = "no program to start";
    return false;
  }
  // Everything the child needs is built before the fork: after it, only system calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int inP[2] = {-1, -1}, outP[2] = {-1, -1}, errP[2] = {-1, -1}, execP[2] = {-1, -1};
  if (pipe2(inP, O_CLOEXEC) || pipe2(outP, O_CLOEXEC) || pipe2(errP, O_CLOEXEC) ||
      pipe2(execP, O_CLOEXEC)) {
    *error = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {inP[0], inP[1], outP[0], outP[1], errP[0], errP[1], execP[0], execP[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 leaves the new descriptor open across exec; every pipe end itself closes there.
    const int ends[3][2] = {{inP[0], 0}, {outP[1], 1}, {errP[1], 2}};
    for (const auto& e : ends) {
      // When the parent runs with a standard stream closed, a pipe end can already have the wanted
      // number. dup2 onto itself would leave close-on-exec set, so the flag is cleared by hand.
      if (e[0] == e[1]) {
        fcntl(e[0], F_SETFD, 0);
      } else {
        dup2(e[0], e[1]);
      }
    }
    execv(args[0], args.data());
    const int why = errno;
    if (::write(execP[1], &why, sizeof why) < 0) _exit(127);
    _exit(127);
  }
  // The close calls below may overwrite errno.
  const int forkErrno = errno;
  // The parent must drop its copies of the child's ends: with execP[1] still open here, the read
  // below would never see the end of the pipe after a successful exec.
  for (int fd : {inP[0], outP[1], errP[1], execP[1]}) ::close(fd);
  if (pid < 0) {
    for (int fd : {inP[1], outP[0], errP[0], execP[0]}) ::close(fd);
    *error = std::string("fork: ") + std::strerror(forkErrno);
    return false;
  }
  pid_ = pid;
  status_ = -1;
  in_ = inP[1];
  outFd_ = outP[0];
  errFd_ = errP[0];
  // The exec pipe closes at a successful exec; a failed one writes its reason first.
  int why = 0;
  ssize_t n;
  do {
    n = ::read(execP[0], &why, sizeof why);
  } while (n < 0 && errno == EINTR);
  ::close(execP[0]);
  // A whole int is the errno of a failed exec; a successful one gives 0 bytes. Resetting pid_ lets
  // start() be tried again.
  if (n == static_cast<ssize_t>(sizeof why)) {
    reap(true);
    closeAll();
    pid_ = -1;
    *error = "cannot run " + argv[0] + ": " + std::strerror(why);
    return false;
  }
  return true;
}

// Cuts the stream into lines across reads: "ab\r\ncd" hands over "ab" and keeps "cd" until its
// line end comes, or hands it over as the last line when the stream ends.
void Subprocess::readLines(int fd, const LineFn& fn) {
  std::string pending;
  char buf[65536];
  bool finishing = false;
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Once told to finish, only the pipe is polled and without waiting, so a result of 0 means it
    // is drained.
    const int r = ::poll(p, finishing ? 1 : 2, finishing ? 0 : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // told to finish and nothing more to read
    if (!finishing && (p[1].revents & POLLIN)) finishing = true;
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t from = 0;
    for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
      size_t end = nl;
      if (end > from && pending[end - 1] == '\r') --end;
      if (fn) fn(pending.substr(from, end - from));
    }
    pending.erase(0, from);
  }
  if (!pending.empty() && fn) fn(pending);
}

size_t Subprocess::unreadInput() const {
  int n = 0;
  if (in_ < 0 || ioctl(in_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

bool Subprocess::write(const std::string& bytes) {
  if (in_ < 0) return false;
  // A child that has gone would raise SIGPIPE in the caller: blocked here, and a pending one
  // taken back, so the write just fails.
  sigset_t pipeOnly, before;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
  size_t off = 0;
  bool ok = true;
  while (off < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // A SIGPIPE that was pending before the call is not ours and stays pending.
  if (!ok && !wasPending) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

void Subprocess::closeStdin() {
  closeFd(in_);
}

// Waits for either stream, then empties both, so a child that fills one pipe is not stuck while
// the caller looks for text in the other.
void Subprocess::pump(int timeoutMs) {
  // Reader threads own the pipes when there are any.
  if (wakeFd_ >= 0 || outFd_ < 0) return;
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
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
    // Waits in slices of at most 50 ms: with 120 ms left and a silent child, about 50, 50 and 20.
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
  // After reaping, the system may give the pid to another process, so nothing is sent any more.
  if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
}

// Keeps the first result, since a child can be waited for only once. Exit status 3 gives 3; death
// by SIGKILL (9) gives 137.
bool Subprocess::reap(bool block) {
  if (pid_ <= 0) return false;
  if (status_ >= 0) return true;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return true;
}

bool Subprocess::ended() {
  return reap(false);
}

int Subprocess::wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const long long end = nowMs() + timeoutMs;
  while (!reap(false)) {
    if (nowMs() >= end) return -1;
    if (wakeFd_ >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      // Reading while waiting lets a child blocked on a full pipe go on to its end.
      pump(20);
    }
  }
  // Takes what the child wrote between the last read and its end.
  pump(0);
  return status_;
}

int Subprocess::stop(int timeoutMs) {
  if (pid_ <= 0) return -1;
  signal(SIGTERM);
  if (wait(timeoutMs) < 0) {
    signal(SIGKILL);
    reap(true);
  }
  pump(0);
  closeAll();
  return status_;
}

void Subprocess::closeAll() {
  closeFd(in_);
  if (wakeFd_ >= 0) {
    // The child is reaped, so all it wrote is in the pipes: the readers take that and end (also
    // when a grandchild still holds the pipes open).
    const uint64_t one = 1;
    // No reader ever reads the eventfd, so this single write stays visible to both. The
    // descriptors are closed only after the joins, as the threads still poll them.
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    closeFd(wakeFd_);
  }
  closeFd(outFd_);
  closeFd(errFd_);
}

RunResult runToEnd(const std::vector<std::string>& argv, int timeoutMs) {
  Subprocess p;
  RunResult r;
  if (!p.start(argv, &r.error)) return r;
  // A program that reads its input to the end would otherwise wait until the timeout.
  p.closeStdin();
  r.status = p.wait(timeoutMs);
  // After a timeout the status comes from stop(), for example 143 when SIGTERM (15) killed the
  // program; the output so far is still returned.
  if (r.status < 0) r.status = p.stop(1000);
  r.out = p.out();
  r.err = p.err();
  return r;
}

}  // namespace harness
