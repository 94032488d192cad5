#include "platform/exclusive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/file_system.h"

ExclusiveFile::~ExclusiveFile() { Close(); }

int ExclusiveFile::Open(const char* path, bool truncate, int waitMilliseconds) {
  Close();
  held_ = false;
  if (path == nullptr || path[0] == '\0') return -1;
  int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // A holder keeps the file for one short read-modify-write, so polling
  // with pauses from 0.2 ms growing to 5 ms catches it free soon; the pauses
  // vary a little so that waiters do not keep colliding in step.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  long pauseMicros = 200;
  unsigned jitter = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(fd);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      close(fd);
      return -1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (waitMilliseconds <= 0 || now >= deadline) {
      held_ = true;
      close(fd);
      return -1;
    }
    jitter = jitter * 1103515245u + 12345u;
    auto pause = std::chrono::microseconds(pauseMicros / 2 + static_cast<long>((jitter >> 8) % static_cast<unsigned>(pauseMicros)));
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    std::this_thread::sleep_for(pause < left ? pause : left);
    if (pauseMicros < 5000) pauseMicros = pauseMicros * 3 / 2;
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
