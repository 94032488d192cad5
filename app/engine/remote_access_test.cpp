// NmcliRemoteAccess against a stand-in nmcli on PATH that logs its
// arguments: profiles are parsed from nmcli's terse output, the password
// reaches nmcli only through its passwd-file, and the outcome of
// "connection up" is reported through the notification.
#include "engine/remote_access.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

const char kFakeNmcli[] =
    "#!/bin/sh\n"
    "echo \"$*\" >> \"$FAKE_NMCLI_LOG\"\n"
    "case \"$*\" in\n"
    "  '-t -f NAME connection show --active') printf 'wired\\n' ;;\n"
    "  '-t -f NAME connection show') printf 'wired\\nmy\\\\:isp\\n' ;;\n"
    "  '-g connection.type connection show id my:isp') echo pppoe ;;\n"
    "  --wait*)\n"
    "    prev=\n"
    "    for a in \"$@\"; do\n"
    "      if [ \"$prev\" = passwd-file ]; then cat \"$a\" >> \"$FAKE_NMCLI_LOG.secret\"; fi\n"
    "      prev=$a\n"
    "    done\n"
    "    exit \"${FAKE_NMCLI_UP:-0}\" ;;\n"
    "esac\n"
    "exit 0\n";

class NmcliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, WriteFileAtomically((dir_.path() + "/nmcli").c_str(), kFakeNmcli));
    ASSERT_EQ(0, system(("chmod +x '" + dir_.path() + "/nmcli'").c_str()));
    oldPath_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
    setenv("FAKE_NMCLI_LOG", Log().c_str(), 1);
  }
  // FAKE_NMCLI_UP is cleared so that a failing exit code set by one test does not reach the next.
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("FAKE_NMCLI_UP");
  }
  std::string Log() const { return dir_.path() + "/log"; }
  std::string Read(const std::string& path) {
    std::string text;
    ReadWholeFile(path.c_str(), &text);
    return text;
  }
  // Brings my:isp up and waits for the final notification.
  int Connect(NmcliRemoteAccess& nm, const std::string& password) {
    // -1 means no outcome yet; the callback stores a nonzero error, or 0 once the state reaches
    // RAS_CONNECTED.
    std::atomic<int> final{-1};
    EXPECT_EQ(0, nm.StartConnect("my:isp", "user", password, [&final](int state, int error) {
      if (error != 0) final = error;
      if (state == RAS_CONNECTED) final = 0;
    }));
    // Polls for at most 500 × 10 ms, about 5 seconds; on timeout Connect returns -1.
    for (int i = 0; i < 500 && final.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return final.load();
  }

  ScopedTempDir dir_;
  std::string oldPath_;
};

// The escaped my\:isp in the listing must come back as my:isp, and only profiles in the --active
// listing count as active.
TEST_F(NmcliTest, ProfilesFromTerseOutput) {
  NmcliRemoteAccess nm;
  std::vector<std::string> names;
  ASSERT_EQ(0, nm.ListEntries(&names));
  EXPECT_EQ((std::vector<std::string>{"wired", "my:isp"}), names);
  EXPECT_EQ(1, nm.IsActive("wired"));
  EXPECT_EQ(0, nm.IsActive("my:isp"));
  EXPECT_EQ(0, nm.CheckEntry("my:isp"));
  EXPECT_EQ(RAS_ERROR_NO_ENTRY, nm.CheckEntry("nope"));
}

// The password holds a space, so it must reach the passwd-file as one value and never appear among
// the logged arguments.
TEST_F(NmcliTest, PasswordGoesThroughThePasswdFileOnly) {
  NmcliRemoteAccess nm;
  EXPECT_EQ(0, Connect(nm, "s3cret pass"));
  std::string log = Read(Log());
  EXPECT_NE(std::string::npos, log.find("--wait 120 connection up id my:isp passwd-file ")) << log;
  EXPECT_EQ(std::string::npos, log.find("s3cret")) << log;
  // The secret line's key takes its prefix from the pppoe type returned by the connection.type
  // query.
  EXPECT_EQ("pppoe.password:s3cret pass\n", Read(Log() + ".secret"));
}

TEST_F(NmcliTest, FailedConnectionIsNotified) {
  // nmcli exiting with 4 must arrive as RAS_ERROR_FAILED through the notification's error
  // argument.
  setenv("FAKE_NMCLI_UP", "4", 1);
  NmcliRemoteAccess nm;
  EXPECT_EQ(RAS_ERROR_FAILED, Connect(nm, "pw"));
}

TEST_F(NmcliTest, DisconnectTakesTheProfileDown) {
  NmcliRemoteAccess nm;
  EXPECT_EQ(0, nm.Disconnect("my:isp"));
  EXPECT_NE(std::string::npos, Read(Log()).find("connection down id my:isp"));
}

}  // namespace
