// NamedMutex: a machine-wide mutex identified by a name.
//
// Recursive for the owning thread; any other thread of this process, and any
// thread of another process using the same name, waits (without time-out)
// until the owner has unlocked as often as it locked. Across processes the
// exclusion is an flock() on a lock file in a per-user runtime directory
// ($XDG_RUNTIME_DIR/lorwen-locks, else /tmp/lorwen-locks-<uid>); a process
// that dies releases its lock with its descriptors. Within a process one
// table entry per name serialises the threads, as flock alone does not know
// threads. Unlock by a thread that does not own the mutex does nothing.
#pragma once

#include <memory>
#include <string>

class NamedMutex {
 public:
  explicit NamedMutex(const char* name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  void Lock();
  void Unlock();
  const std::string& name() const { return name_; }

  struct Entry;

 private:
  std::string name_;
  std::shared_ptr<Entry> entry_;
};

// Holds a NamedMutex for a scope.
class NamedMutexLock {
 public:
  explicit NamedMutexLock(NamedMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~NamedMutexLock() { mutex_.Unlock(); }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

 private:
  NamedMutex& mutex_;
};
