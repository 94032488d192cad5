#include "platform/exclusive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/file_system.h"

namespace {

// The state shared by an Open that waits and the thread that blocks in
// flock() for it.
struct LockWait {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool locked = false;
  bool abandoned = false;
};

}  // namespace

// Waits up to `waitMilliseconds` for the lock on `fd`. Linux offers no
// timed flock(), and polling with LOCK_NB loses every race to a holder that
// takes the file again right after letting go (the ID counters under load),
// so a helper thread blocks in flock(), where the kernel wakes it on every
// release. True with the lock held on `fd`. False when flock() fails (`fd`
// closed) or the time runs out: then the helper keeps `fd` and closes it
// once its flock() returns, so a lock taken too late is let go at once.
bool ExclusiveFile::WaitForLock(int fd, int waitMilliseconds) {
  auto wait = std::make_shared<LockWait>();
  std::thread([wait, fd] {
    int r;
    do {
      r = flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    std::lock_guard<std::mutex> guard(wait->mutex);
    wait->done = true;
    wait->locked = r == 0;
    if (wait->abandoned) close(fd);
    wait->done_cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(wait->mutex);
  if (!wait->done_cv.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
                              [&wait] { return wait->done; })) {
    wait->abandoned = true;
    return false;
  }
  if (!wait->locked) {
    close(fd);
    return false;
  }
  return true;
}

ExclusiveFile::~ExclusiveFile() { Close(); }

int ExclusiveFile::Open(const char* path, bool truncate, int waitMilliseconds) {
  Close();
  held_ = false;
  if (path == nullptr || path[0] == '\0') return -1;
  int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    if (!held || waitMilliseconds <= 0 || !WaitForLock(fd, waitMilliseconds)) {
      // On a timed-out wait the descriptor now belongs to the waiting thread.
      held_ = held;
      if (!held || waitMilliseconds <= 0) close(fd);
      return -1;
    }
  }
  // Truncate only once the file is ours: another holder's data stay intact.
  if (truncate && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  fd_ = fd;
  return 0;
}

int ExclusiveFile::ReadAll(std::string* contents) {
  if (fd_ < 0 || contents == nullptr) return -1;
  contents->clear();
  char buf[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd_, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    contents->append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

int ExclusiveFile::WriteAtStart(const std::string& text) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fdatasync(fd_) == 0 ? 0 : -1;
}

void ExclusiveFile::Close() {
  if (fd_ >= 0) {
    close(fd_);  // releases the flock
    fd_ = -1;
  }
}
