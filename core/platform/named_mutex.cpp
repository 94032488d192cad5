#include "platform/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

struct NamedMutex::Entry {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
  int fd = -1;
  pid_t pid = 0;  // the process that opened `fd`
  std::string path;
};

namespace {

std::string LockDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir;
  if (runtime != nullptr && runtime[0] == '/') {
    dir = std::string(runtime) + "/lorwen-locks";
  } else {
    dir = "/tmp/lorwen-locks-" + std::to_string(getuid());
  }
  mkdir(dir.c_str(), 0700);
  return dir;
}

// The name as a safe file name: letters, digits, '-' and '_' stay, every
// other byte becomes %XX.
std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out + ".lock";
}

// This process's ID without a system call on every lock: a send run takes
// these locks several times per recipient. A fork() updates it in the child.
std::atomic<pid_t> g_pid{0};
void RefreshPid() { g_pid.store(getpid(), std::memory_order_relaxed); }
pid_t ThisProcess() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, RefreshPid);
    RefreshPid();
    return true;
  }();
  (void)registered;
  return g_pid.load(std::memory_order_relaxed);
}

std::mutex g_table_mutex;
std::map<std::string, std::weak_ptr<NamedMutex::Entry>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutex::Entry>>();
  return *table;
}

// Opens the lock file for this process. A descriptor inherited over fork()
// shares its lock with the parent, so a child opens its own.
void EnsureOpen(NamedMutex::Entry& e) {
  pid_t pid = ThisProcess();
  if (e.fd >= 0 && e.pid == pid) return;
  if (e.fd >= 0) close(e.fd);
  e.fd = open(e.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  e.pid = pid;
}

}  // namespace

NamedMutex::NamedMutex(const char* name) : name_(name != nullptr ? name : "") {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  auto& slot = Table()[name_];
  entry_ = slot.lock();
  if (!entry_) {
    entry_ = std::make_shared<Entry>();
    entry_->path = LockDirectory() + "/" + LockFileName(name_);
    slot = entry_;
  }
}

NamedMutex::~NamedMutex() {
  std::lock_guard<std::mutex> lock(g_table_mutex);
  if (entry_.use_count() == 1) {
    if (entry_->fd >= 0) close(entry_->fd);
    Table().erase(name_);
  }
}

void NamedMutex::Lock() {
  Entry& e = *entry_;
  std::unique_lock<std::mutex> lock(e.mutex);
  const std::thread::id self = std::this_thread::get_id();
  if (e.pid != 0 && e.pid != ThisProcess()) {
    // Forked: the parent's owner and depth mean nothing here.
    e.owner = std::thread::id();
    e.depth = 0;
  }
  if (e.depth > 0 && e.owner == self) {
    ++e.depth;
    return;
  }
  e.released.wait(lock, [&] { return e.depth == 0; });
  e.owner = self;
  e.depth = 1;
  EnsureOpen(e);
  const int fd = e.fd;
  lock.unlock();
  // Other threads of this process now wait on `released`; only this one can
  // be inside flock for this name.
  if (fd >= 0) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

void NamedMutex::Unlock() {
  Entry& e = *entry_;
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.depth == 0 || e.owner != std::this_thread::get_id()) return;
  if (--e.depth > 0) return;
  if (e.fd >= 0) flock(e.fd, LOCK_UN);
  e.owner = std::thread::id();
  e.released.notify_one();
}
