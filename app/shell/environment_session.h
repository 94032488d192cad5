// EnvironmentSession: the one open environment of a Kestrel process.
//
// Owns the objects of the open environment, created by Open in this order and
// destroyed in the reverse order: EnvManager, SystemOption, CDatabaseEdit
// (with its integrity check against the generational backups), and
// MailListViewer. The send/receive timer belongs to the engine; the front end
// creates it after a successful Open and destroys it before Close or Switch
// (see SetCycleMonitor for how the session learns that a cycle runs).
//
// Every message of the open sequence goes through the Prompts given at
// construction, with the texts of the open sequence; progress through the
// ProgressSink given to Open.
//
// An exclusive open also holds an exclusive lock on a file in the data folder
// for as long as the environment is open: a second process (a second desktop,
// kestrel-cli from cron) is refused with OPEN_IN_USE. A read-only open takes no
// lock and never writes (no repair, no upgrade, no recent list).
//
// Not thread-safe: one thread (the GUI thread, or the command line's main)
// opens, switches and closes. The objects it hands out are shared with the
// cycle worker under the library's own named mutexes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;
class EnvironmentIni;
class ProgramIni;
class Prompts;
class ProgressSink;

class EnvironmentSession {
 public:
  enum OpenMode { OPEN_EXCLUSIVE = 0, OPEN_READ_ONLY = 1 };
  // Results of Open besides 1 (opened) and 0 (failed, already reported).
  enum { OPEN_IN_USE = -100 };
  // The file in the data folder whose exclusive lock an open for work holds.
  static constexpr const char* kLockFileName = "kestrel.lock";

  EnvironmentSession(Prompts& prompts, ProgramIni& program_ini);
  ~EnvironmentSession();  // closes without questions (saves a dirty database)

  // The open sequence for a ".env" marker path. 1 opened; 0 failed (the
  // user has been told; nothing of the environment is left; the path is
  // dropped from the recent list); OPEN_IN_USE when another process holds
  // the environment (told as well). An open environment is closed first
  // (Close(false)); when that is refused, 0.
  int Open(const std::string& marker_path, ProgressSink* progress, OpenMode mode = OPEN_EXCLUSIVE);

  // The close steps: refused (0) while a cycle runs; with `ask_waiting`, the
  // question about waiting mails (default No); writes a dirty customer
  // database; destroys the objects. 1 closed (or nothing was open).
  int Close(bool ask_waiting);

  // Switch to another environment: close steps, open, and on failure the
  // question whether to reopen the old one. 1 switched, 0 not.
  int Switch(const std::string& marker_path, ProgressSink* progress);

  // 1 when no cycle runs, else shows the refusal and gives 0.
  int CanChangeEnvironment();
  // Tells the session how to learn the CommState of a running cycle (0 idle,
  // 1-4 running); without a monitor no cycle ever runs.
  void SetCycleMonitor(std::function<int()> comm_state);
  // A step run at the end of every successful exclusive open, with the
  // environment's objects in place (the engine's recovery of interrupted
  // sends). It reports its own failures; the open succeeds regardless.
  void SetRecoveryStep(std::function<void(EnvironmentSession&)> step);

  bool IsOpen() const;
  bool IsReadOnly() const;
  std::string MarkerPath() const;

  EnvManager* GetEnvManager() const;
  SystemOption* GetSystemOption() const;
  CDatabaseEdit* GetDatabaseEdit() const;
  MailListViewer* GetMailListViewer() const;
  EnvironmentIni* GetEnvironmentIni() const;
  ProgramIni& GetProgramIni() const;
  Prompts& GetPrompts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
