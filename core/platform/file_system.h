// The file system as the library sees it.
//
// Every path handed to these calls is Shift-JIS text with '/' separators;
// the calls convert it to UTF-8 for the operating system (a name that is not
// valid Shift-JIS is passed on byte for byte), and directory listings convert
// names back. All file access of the library goes through the current
// FileSystem, so a test can replace it with a double that fails one call
// (derive from ForwardingFileSystem and override that call).
//
// Results: 0 on success and -1 on failure (errno tells why), unless a
// comment says otherwise.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

struct FileStatus {
  long long size = 0;
  time_t modified = 0;
  time_t created = 0;  // birth time where the file system keeps one, else `modified`
  bool isDirectory = false;
};

struct DirEntry {
  std::string name;  // Shift-JIS; never "." or ".."
  bool isDirectory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // fopen with the C modes ("rb", "wb", "r+b", "ab", ...); null on failure.
  virtual FILE* Open(const char* path, const char* mode) = 0;
  // fwrite; returns the number of bytes written.
  virtual size_t Write(FILE* stream, const void* data, size_t size) = 0;
  // Flushes the stream and forces its data to the disk (fflush + fsync).
  virtual int Sync(FILE* stream) = 0;
  // fclose; -1 when buffered data could not be written.
  virtual int Close(FILE* stream) = 0;

  virtual int Stat(const char* path, FileStatus* status) = 0;
  virtual int MakeDirectory(const char* path) = 0;  // one level
  virtual int RemoveDirectory(const char* path) = 0;  // must be empty
  virtual int Remove(const char* path) = 0;  // a file
  // Replaces `to` atomically when it exists.
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int List(const char* directory, std::vector<DirEntry>* entries) = 0;
  // Forces the directory entry changes (a rename) of `directory` to disk.
  virtual int SyncDirectory(const char* directory) = 0;
};

// The file system every library call uses.
FileSystem& Fs();
// Installs a replacement (a test double); null restores the real one. The
// replacement is not owned and must outlive its use.
void SetFileSystemForTesting(FileSystem* fs);
// The real file system, whatever is installed.
FileSystem& RealFileSystem();

// Passes every call on to a target; tests override the calls they break.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}
  FILE* Open(const char* path, const char* mode) override { return target_.Open(path, mode); }
  size_t Write(FILE* s, const void* d, size_t n) override { return target_.Write(s, d, n); }
  int Sync(FILE* s) override { return target_.Sync(s); }
  int Close(FILE* s) override { return target_.Close(s); }
  int Stat(const char* p, FileStatus* st) override { return target_.Stat(p, st); }
  int MakeDirectory(const char* p) override { return target_.MakeDirectory(p); }
  int RemoveDirectory(const char* p) override { return target_.RemoveDirectory(p); }
  int Remove(const char* p) override { return target_.Remove(p); }
  int Rename(const char* f, const char* t) override { return target_.Rename(f, t); }
  int List(const char* d, std::vector<DirEntry>* e) override { return target_.List(d, e); }
  int SyncDirectory(const char* d) override { return target_.SyncDirectory(d); }

 protected:
  FileSystem& target_;
};

// Convenience calls on the current file system.
bool FileExists(const char* path);       // a file or a directory
bool DirectoryExists(const char* path);
// Reads the whole file; 0 or -1.
int ReadWholeFile(const char* path, std::string* contents);
// Copies a file through a temporary file beside `to` (see AtomicFile).
int CopyFileContents(const char* from, const char* to);
// Writes `contents` to `path` through an AtomicFile.
int WriteFileAtomically(const char* path, const std::string& contents);
// Makes an existing file readable and writable by its owner only; later
// AtomicFile rewrites keep that. 0 or -1.
int MakeFileOwnerOnly(const char* path);
// The operating-system (UTF-8) form of a library path.
std::string NativePath(const char* path);

// AtomicFile writes a file so that a crash or a full disk never leaves it
// half-written: the data go to a temporary file beside the target, which is
// flushed and synced to disk and then renamed over the target. Until Commit
// succeeds, the previous file is untouched; a failed or abandoned write
// removes the temporary file.
//
//   AtomicFile file(path);
//   FILE* fp = file.Open();          // null: cannot create the temporary file
//   ... fwrite(..., fp) or Fs().Write(fp, ...) ...
//   if (file.Commit() != 0) ...      // the old file is still whole
//
// The stream belongs to the AtomicFile; do not close it.
class AtomicFile {
 public:
  explicit AtomicFile(const char* target);
  ~AtomicFile();  // abandons an uncommitted write
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  FILE* Open();
  FILE* stream() const { return stream_; }
  // Before Open: the file is made readable and writable by its owner only
  // (it holds passwords), from its first byte on.
  void SetOwnerOnly() { ownerOnly_ = true; }
  // Syncs, closes and renames; 0, or -1 with the target unchanged.
  int Commit();
  // Drops the temporary file; the target stays as it was.
  void Abort();

 private:
  std::string target_;
  std::string temp_;
  FILE* stream_ = nullptr;
  bool failed_ = false;
  bool ownerOnly_ = false;
};
