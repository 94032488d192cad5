// Test support of the shell: a fresh environment "Shop" made by
// EnvironmentCreator in a private folder, its own Kestrel.ini, scripted
// prompts installed as the library's prompt too, and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customers/test_environment.h"
#include "mailstore/mailstore_test_support.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "shell/environment_creator.h"
#include "shell/program_ini.h"
#include "shell/test_prompts_test_support.h"
#include "storage/system_option.h"

class ShellEnvTest : public ::testing::Test {
 protected:
  // ini_ points to a Kestrel.ini in the temporary folder, so the real settings file is never
  // touched; clock_scope_ installs clock_ as the program clock, and the library clock is fixed at
  // the moment clock_ starts at.
  ShellEnvTest() : ini_(tmp_.Path("Kestrel.ini")), clock_scope_(&clock_) {
    SetUserPrompt(&prompts_);
    DateTime::SetClockForTesting([] { return DateTime(2024, 4, 1, 10, 0, 0); });
  }
  // The prompt, file-system and library clock hooks are reset here; clock_scope_'s destructor then
  // clears the program clock.
  ~ShellEnvTest() override {
    SetUserPrompt(nullptr);
    SetFileSystemForTesting(nullptr);
    DateTime::SetClockForTesting(nullptr);
  }
  // A failed creation stops the test before its body runs.
  void SetUp() override { ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", tmp_.path())); }

  std::string Marker() const { return tmp_.Path("Shop.env"); }
  std::string Data() const { return tmp_.Path("Shop"); }
  std::string Db(const std::string& file = "database.dat") const { return Data() + "/DB/" + file; }
  std::string MailList() const { return Data() + "/MAIL/maillist.dat"; }

  // Sets option fields of the environment on disk.
  void SetOptions(const std::vector<std::pair<int, std::string>>& fields) {
    // Opens the environment from its marker, stores each (index, value) in memory, then writes all
    // option data in one write.
    EnvManager env;
    ASSERT_EQ(0, env.SetEnvVariable(Marker().c_str()));
    SystemOption options;
    ASSERT_EQ(1, options.SetEnvManager(&env));
    for (const auto& f : fields) ASSERT_EQ(0, options.SetSODataToMemoryPinPoint(f.first, f.second));
    ASSERT_EQ(0, options.WriteSODataFromMemoryToFile());
  }
  std::string OptionOnDisk(int index) {
    EnvManager env;
    SystemOption options;
    std::string v;
    // ? marks that the environment or its options could not be opened, so it differs from an empty
    // value.
    if (env.SetEnvVariable(Marker().c_str()) != 0 || options.SetEnvManager(&env) != 1) return "?";
    options.GetSODataFromMemoryPinPoint(index, v);
    return v;
  }

  // Declaration order matters: tmp_ is built before ini_ takes a path in it, and clock_ before
  // clock_scope_ installs it.
  ScopedTempDir tmp_{"lorwen-shell-"};
  ProgramIni ini_;
  ScriptedPrompts prompts_;
  FakeClock clock_{DateTime(2024, 4, 1, 10, 0, 0)};
  ScopedProgramClock clock_scope_;
};
