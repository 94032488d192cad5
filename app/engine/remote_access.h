// RemoteAccess: the network connections a cycle may bring up and down
// (dial-up in the original setting; on Linux NetworkManager profiles).
//
// The cycle needs: the names of the profiles, whether one is active, whether
// one exists, bringing one up asynchronously with progress notifications,
// taking down a connection it brought up, and the text of an error code.
// NmcliRemoteAccess talks to NetworkManager through the nmcli program; tests
// use a scripted fake.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Connection states reported while a profile comes up (the values the
// dial-up state texts are indexed by).
enum RemoteAccessState {
  RAS_OPEN_PORT = 0,
  RAS_AUTHENTICATE = 5,
  RAS_CONNECTED = 8192,
  RAS_DISCONNECTED = 8193,
};

// Error codes of StartConnect and of notifications.
enum RemoteAccessError {
  RAS_ERROR_NO_ENTRY = 623,   // no such profile
  RAS_ERROR_FAILED = 629,     // the profile could not be brought up
  RAS_ERROR_TOOL = 1,         // the back end could not be used
};

class RemoteAccess {
 public:
  // state >= 0 with error 0: progress; error != 0: the attempt failed.
  using Notify = std::function<void(int state, int error)>;

  virtual ~RemoteAccess() = default;
  // The profile names in order; 0, or an error code.
  virtual int ListEntries(std::vector<std::string>* names) = 0;
  // 1 when `entry` is active, 0 when not, negative when unknown.
  virtual int IsActive(const std::string& entry) = 0;
  // 0 when the profile exists, RAS_ERROR_NO_ENTRY when not, another code
  // when the back end cannot tell.
  virtual int CheckEntry(const std::string& entry) = 0;
  // Starts bringing `entry` up; `notify` is called from another thread (or
  // before returning) with progress and exactly once with RAS_CONNECTED or
  // an error. The password never appears on a command line. 0 started, or an
  // error code (nothing will be notified).
  virtual int StartConnect(const std::string& entry, const std::string& user,
                           const std::string& password, Notify notify) = 0;
  // Takes `entry` down (only called for a connection this program brought
  // up). 0, or an error code.
  virtual int Disconnect(const std::string& entry) = 0;
  virtual std::string ErrorText(int error) = 0;
};

// NetworkManager through nmcli. The connection attempt waits at most
// kWaitSeconds.
class NmcliRemoteAccess : public RemoteAccess {
 public:
  static constexpr int kWaitSeconds = 120;
  NmcliRemoteAccess();
  ~NmcliRemoteAccess() override;  // waits for an attempt in progress

  int ListEntries(std::vector<std::string>* names) override;
  int IsActive(const std::string& entry) override;
  int CheckEntry(const std::string& entry) override;
  int StartConnect(const std::string& entry, const std::string& user, const std::string& password,
                   Notify notify) override;
  int Disconnect(const std::string& entry) override;
  std::string ErrorText(int error) override;

 private:
  // Runs nmcli with `args` (each passed as one word), its standard output
  // into *out; the exit code, or -1 when it could not be started.
  int Nmcli(const std::vector<std::string>& args, std::string* out);
  void JoinAttempt();

  std::thread attempt_;
  std::string scratch_;  // private folder for output and passwd files
};
