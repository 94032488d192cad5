/*
 * Implements the library's FileSystem over POSIX calls: each path is converted from its Shift-JIS
 * form with NativePath before the system sees it, and listed names are converted back. Fs()
 * returns an installed test double or the single PosixFileSystem. The helpers below open, write,
 * close and rename through Fs(), so a double can fail any of those steps. AtomicFile writes into a
 * uniquely named temporary file beside the target. Commit syncs, closes and renames it over the
 * target and then syncs the directory, while Abort, also run by the destructor, closes and deletes
 * the temporary file.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/text_codec.h"

// Falls back to the raw bytes when strict conversion fails, so a path is never lost to a
// conversion error.
std::string NativePath(const char* path) {
  if (path == nullptr) return std::string();
  std::string utf8;
  if (Utf8FromSjisStrict(path, &utf8)) return utf8;
  return path;
}

namespace {

std::string LibraryName(const char* native) {
  std::string sjis;
  if (SjisFromUtf8Strict(native, &sjis)) return sjis;
  return native;
}

class PosixFileSystem : public FileSystem {
 public:
  FILE* Open(const char* path, const char* mode) override {
    if (path == nullptr || mode == nullptr) {
      errno = EINVAL;
      return nullptr;
    }
    return std::fopen(NativePath(path).c_str(), mode);
  }

  size_t Write(FILE* stream, const void* data, size_t size) override {
    if (stream == nullptr) return 0;
    return std::fwrite(data, 1, size, stream);
  }

  int Sync(FILE* stream) override {
    if (stream == nullptr) return -1;
    // ferror catches an error from an earlier fwrite that an fflush with nothing left to flush
    // would not report; fsync then pushes the kernel's copy to the disk.
    if (std::fflush(stream) != 0 || std::ferror(stream)) return -1;
    return fsync(fileno(stream)) == 0 ? 0 : -1;
  }

  int Close(FILE* stream) override {
    if (stream == nullptr) return -1;
    return std::fclose(stream) == 0 ? 0 : -1;
  }

  int Stat(const char* path, FileStatus* status) override {
    if (path == nullptr) return -1;
    std::string native = NativePath(path);
    struct statx sx;
    if (statx(AT_FDCWD, native.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;
    if (status != nullptr) {
      status->size = static_cast<long long>(sx.stx_size);
      status->modified = static_cast<time_t>(sx.stx_mtime.tv_sec);
      // STATX_BTIME is only a request; stx_mask says whether the file system actually supplied a
      // birth time.
      status->created = (sx.stx_mask & STATX_BTIME) ? static_cast<time_t>(sx.stx_btime.tv_sec)
                                                    : status->modified;
      status->isDirectory = S_ISDIR(sx.stx_mode);
    }
    return 0;
  }

  int MakeDirectory(const char* path) override {
    if (path == nullptr) return -1;
    return mkdir(NativePath(path).c_str(), 0777) == 0 ? 0 : -1;
  }

  int RemoveDirectory(const char* path) override {
    if (path == nullptr) return -1;
    return rmdir(NativePath(path).c_str()) == 0 ? 0 : -1;
  }

  int Remove(const char* path) override {
    if (path == nullptr) return -1;
    return unlink(NativePath(path).c_str()) == 0 ? 0 : -1;
  }

  int Rename(const char* from, const char* to) override {
    if (from == nullptr || to == nullptr) return -1;
    return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 ? 0 : -1;
  }

  int List(const char* directory, std::vector<DirEntry>* entries) override {
    if (directory == nullptr || entries == nullptr) return -1;
    entries->clear();
    std::string native = NativePath(directory);
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return -1;
    // d_type spares a stat per entry. Only unreported types and symbolic links get a stat, which
    // follows the link, so a link to a directory counts as one; every other type stays a
    // non-directory.
    while (struct dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      DirEntry entry;
      entry.name = LibraryName(e->d_name);
      if (e->d_type == DT_DIR) {
        entry.isDirectory = true;
      } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat st;
        std::string full = native + "/" + e->d_name;
        entry.isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      entries->push_back(std::move(entry));
    }
    closedir(dir);
    return 0;
  }

  int SyncDirectory(const char* directory) override {
    if (directory == nullptr) return -1;
    int fd = open(NativePath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -1;
  }
};

PosixFileSystem& Posix() {
  static PosixFileSystem fs;
  return fs;
}

// Null means the real file system; the release store in the setter and the acquire load in Fs()
// let another thread see a fully built double.
std::atomic<FileSystem*> g_current{nullptr};

// "data/a.dat" gives "data", "a.dat" gives ".", and "/a.dat" gives "/".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

FileSystem& RealFileSystem() { return Posix(); }

FileSystem& Fs() {
  FileSystem* fs = g_current.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : Posix();
}

void SetFileSystemForTesting(FileSystem* fs) { g_current.store(fs, std::memory_order_release); }

bool FileExists(const char* path) { return Fs().Stat(path, nullptr) == 0; }

bool DirectoryExists(const char* path) {
  FileStatus st;
  return Fs().Stat(path, &st) == 0 && st.isDirectory;
}

int ReadWholeFile(const char* path, std::string* contents) {
  if (contents == nullptr) return -1;
  contents->clear();
  FILE* fp = Fs().Open(path, "rb");
  if (fp == nullptr) return -1;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) contents->append(buf, n);
  // fread returning 0 ends the loop both at end of file and on a read error; ferror tells the two
  // apart, and on error contents keeps the bytes read so far.
  bool failed = std::ferror(fp) != 0;
  Fs().Close(fp);
  return failed ? -1 : 0;
}

int WriteFileAtomically(const char* path, const std::string& contents) {
  AtomicFile file(path);
  FILE* fp = file.Open();
  if (fp == nullptr) return -1;
  // Empty contents skip the write but still commit an empty file; a short write aborts and keeps
  // the old file.
  if (!contents.empty() && Fs().Write(fp, contents.data(), contents.size()) != contents.size()) {
    file.Abort();
    return -1;
  }
  return file.Commit();
}

int MakeFileOwnerOnly(const char* path) {
  if (path == nullptr) return -1;
  return ::chmod(NativePath(path).c_str(), 0600) == 0 ? 0 : -1;
}

// The temporary file sits beside `to` under its own name, so copying a file onto itself still
// reads the intact original.
int CopyFileContents(const char* from, const char* to) {
  FILE* in = Fs().Open(from, "rb");
  if (in == nullptr) return -1;
  AtomicFile out(to);
  FILE* fp = out.Open();
  if (fp == nullptr) {
    Fs().Close(in);
    return -1;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = Fs().Write(fp, buf, n) == n;
  if (std::ferror(in)) ok = false;
  Fs().Close(in);
  if (!ok) {
    out.Abort();
    return -1;
  }
  return out.Commit();
}

AtomicFile::AtomicFile(const char* target) : target_(target != nullptr ? target : "") {}

AtomicFile::~AtomicFile() { Abort(); }

FILE* AtomicFile::Open() {
  // Abandoning any earlier temporary file first means a second Open never leaks one.
  Abort();
  if (target_.empty()) return nullptr;
  static std::atomic<unsigned> sequence{0};
  // For example, "a.dat.tmp812-3" for the third open in process 812: the PID separates processes,
  // and the counter separates opens within one process.
  temp_ = target_ + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++sequence);
  stream_ = Fs().Open(temp_.c_str(), "wb");
  if (stream_ == nullptr) temp_.clear();
  if (stream_ != nullptr && fileno(stream_) >= 0) {
    // The new file gets the permissions of the one it replaces, so a file a
    // user (or this program) made private stays private after a rewrite.
    struct stat old;
    // A mode of 0 keeps the permissions fopen gave; that happens when owner-only is off and the
    // target is missing or is not a regular file.
    mode_t mode = 0;
    if (ownerOnly_) {
      mode = 0600;
    } else if (::stat(NativePath(target_.c_str()).c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    }
    // Only an owner-only file is dropped when fchmod fails; a copied mode that cannot be set
    // leaves the default permissions in place.
    if (mode != 0 && fchmod(fileno(stream_), mode) != 0 && ownerOnly_) {
      // Better no file than one that shows its passwords to everyone.
      Abort();
    }
  }
  failed_ = false;
  return stream_;
}

int AtomicFile::Commit() {
  if (stream_ == nullptr) return -1;
  // The data must be on the disk before the rename makes them the file;
  // otherwise a crash right after the rename can leave an empty target.
  bool ok = !std::ferror(stream_) && Fs().Sync(stream_) == 0;
  // Close runs even after a failed sync; clearing stream_ afterwards keeps Abort and the
  // destructor from closing the stream again.
  ok = Fs().Close(stream_) == 0 && ok;
  stream_ = nullptr;
  if (ok) ok = Fs().Rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    // Remove may change errno, so the cause of the sync, close or rename failure is kept for the
    // caller.
    int saved = errno;
    Fs().Remove(temp_.c_str());
    temp_.clear();
    errno = saved;
    return -1;
  }
  temp_.clear();
  Fs().SyncDirectory(DirectoryOf(target_).c_str());  // best effort
  return 0;
}

// With the stream and the temporary file already cleared, Abort does nothing, so the destructor's
// call after Commit or after an earlier Abort has no effect.
void AtomicFile::Abort() {
  if (stream_ != nullptr) {
    Fs().Close(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    Fs().Remove(temp_.c_str());
    temp_.clear();
  }
}
