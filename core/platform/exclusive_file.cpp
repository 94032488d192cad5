#include "platform/exclusive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_system.h"

ExclusiveFile::~ExclusiveFile() { Close(); }

int ExclusiveFile::Open(const char* path, bool truncate) {
  Close();
  held_ = false;
  if (path == nullptr || path[0] == '\0') return -1;
  int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held_ = errno == EWOULDBLOCK;
    close(fd);
    return -1;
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
