// The machine-wide locks: NamedMutex and ExclusiveFile, across threads and
// across processes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/named_mutex.h"

namespace {

// Adding the process ID keeps the lock files of concurrent test runs apart.
std::string UniqueName(const char* base) {
  return std::string(base) + "-" + std::to_string(getpid());
}

TEST(NamedMutex, IsRecursiveForTheOwner) {
  NamedMutex m(UniqueName("recursive").c_str());
  m.Lock();
  m.Lock();
  // Two locks and one unlock leave a depth of 1, so the owner still holds the mutex.
  m.Unlock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    // A second NamedMutex of the same name shares m's table entry, so this thread waits on that
    // entry's condition variable.
    NamedMutex same(m.name().c_str());
    NamedMutexLock lock(same);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got) << "still held once by the owner";
  m.Unlock();
  other.join();
  EXPECT_TRUE(got);
}

TEST(NamedMutex, UnlockByStrangerDoesNothing) {
  NamedMutex m(UniqueName("stranger").c_str());
  m.Lock();
  // The helper thread is not the owner, so its Unlock returns without changing the depth or the
  // file lock.
  std::thread([&] { m.Unlock(); }).join();
  std::atomic<bool> got{false};
  std::thread other([&] {
    NamedMutexLock l(m);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(got);
  m.Unlock();
  other.join();
  EXPECT_TRUE(got);
}

// Increments a counter with a read-sleep-write under the lock, so an
// unprotected section would lose updates.
TEST(NamedMutex, ExcludesThreads) {
  const std::string name = UniqueName("threads");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NamedMutex m(name.c_str());
      for (int i = 0; i < 50; ++i) {
        NamedMutexLock lock(m);
        int v = counter;
        std::this_thread::yield();
        counter = v + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 50 rounds gives 200 only if no increment was lost.
  EXPECT_EQ(200, counter);
}

TEST(NamedMutex, ExcludesProcesses) {
  const std::string name = UniqueName("processes");
  char path[] = "/tmp/lorwen-counter-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto bump = [&](int times) {
    NamedMutex m(name.c_str());
    for (int i = 0; i < times; ++i) {
      NamedMutexLock lock(m);
      FILE* f = fopen(path, "r+");
      int v = 0;
      // The file starts empty, so the first read fails and counting starts from 0. The numbers
      // only grow, so rewriting from the start leaves no stale digits: "9\n" becomes "10\n".
      if (fscanf(f, "%d", &v) != 1) v = 0;
      usleep(200);
      rewind(f);
      fprintf(f, "%d\n", v + 1);
      fclose(f);
    }
  };
  NamedMutex held(name.c_str());
  held.Lock();  // the children wait until the parent lets go
  std::vector<pid_t> children;
  for (int c = 0; c < 3; ++c) {
    // A child inherits the table entry, but Lock sees the new process ID, resets owner and depth
    // and opens its own descriptor, so its flock blocks on the parent's lock.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bump(30);
      // _exit skips the exit handlers inherited from the parent's test framework.
      _exit(0);
    }
    children.push_back(pid);
  }
  usleep(50000);
  held.Unlock();
  bump(30);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FILE* f = fopen(path, "r");
  int v = 0;
  ASSERT_EQ(1, fscanf(f, "%d", &v));
  fclose(f);
  unlink(path);
  // Three children and the parent each add 30.
  EXPECT_EQ(120, v);
}

TEST(ExclusiveFile, SecondOpenerFailsAtOnce) {
  char path[] = "/tmp/lorwen-excl-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ExclusiveFile first;
  ASSERT_EQ(0, first.Open(path, false));
  ASSERT_EQ(0, first.WriteAtStart("1234"));

  ExclusiveFile second;
  EXPECT_EQ(-1, second.Open(path, true)) << "same thread, second descriptor";
  int threadResult = 0;
  std::thread([&] {
    ExclusiveFile third;
    threadResult = third.Open(path, true);
  }).join();
  EXPECT_EQ(-1, threadResult);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ExclusiveFile child;
    // The exit status carries the result: 0 when the child was refused, as expected.
    _exit(child.Open(path, true) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string content;
  ASSERT_EQ(0, first.ReadAll(&content));
  EXPECT_EQ("1234", content) << "a refused truncating open must not touch the data";
  // Writing two bytes at the start overwrites only those and leaves the file four bytes long:
  // "1234" becomes "5734".
  ASSERT_EQ(0, first.WriteAtStart("57"));
  ASSERT_EQ(0, first.ReadAll(&content));
  EXPECT_EQ("5734", content);
  first.Close();

  // Once first is closed, the same open succeeds, and the file then reads back empty.
  EXPECT_EQ(0, second.Open(path, true));
  ASSERT_EQ(0, second.ReadAll(&content));
  EXPECT_EQ("", content);
  second.Close();
  unlink(path);
}

}  // namespace
