/*
 * Checks the file calls against files created in a temporary directory and the module calls
 * against bare names. Every expected version is rebuilt from the same LORWEN_VERSION macros the
 * code formats.
 */
#include "storage/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lorwen_version.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

// Builds the same "major.minor.patch.build" text that version_info.cpp formats with snprintf.
std::string CompiledVersion() {
  return std::to_string(LORWEN_VERSION_MAJOR) + "." + std::to_string(LORWEN_VERSION_MINOR) + "." +
         std::to_string(LORWEN_VERSION_PATCH) + "." + std::to_string(LORWEN_VERSION_BUILD);
}

class VersionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The contents are arbitrary because only the names decide the product. other.so is a real
    // file that is not one of ours.
    for (const char* name : {"libbrindle.so.1", "kestrel", "other.so"}) {
      ASSERT_EQ(0, WriteFileAtomically((dir_ + "/" + name).c_str(), "ELF"));
    }
  }
  std::string Path(const char* name) { return tmp_.Path(name); }
  ScopedTempDir tmp_{"version_info_test"};
  // dir_ is declared after tmp_, so it is initialised from an already constructed tmp_.
  const std::string dir_ = tmp_.path();
};

TEST_F(VersionFiles, OurFilesAnswerFromTheCompiledVersion) {
  char buffer[64];
  ASSERT_EQ(1, GetFileVersion(Path("libbrindle.so.1").c_str(), buffer, sizeof buffer));
  EXPECT_EQ(CompiledVersion(), buffer);
  ASSERT_EQ(1, GetFileInternalName(Path("libbrindle.so.1").c_str(), buffer, sizeof buffer));
  EXPECT_STREQ("Brindle", buffer);
  ASSERT_EQ(1, GetFileInternalName(Path("kestrel").c_str(), buffer, sizeof buffer));
  EXPECT_STREQ("Kestrel", buffer);
  ASSERT_EQ(1, GetFileVerInfo(Path("kestrel").c_str(), "FileVersion", buffer, sizeof buffer));
  EXPECT_EQ(CompiledVersion(), buffer);
}

TEST_F(VersionFiles, OtherOrMissingFilesAndUnknownKeysHaveNone) {
  char buffer[64] = "untouched";
  EXPECT_EQ(0, GetFileVersion(Path("other.so").c_str(), buffer, sizeof buffer));
  // brindle.dll has a known stem but is never created, so Stat fails.
  EXPECT_EQ(0, GetFileVersion(Path("brindle.dll").c_str(), buffer, sizeof buffer));  // missing
  EXPECT_EQ(0, GetFileVerInfo(Path("kestrel").c_str(), "NoSuchKey", buffer, sizeof buffer));
  EXPECT_EQ(0, GetFileVersion(nullptr, buffer, sizeof buffer));
  // A directory is refused even though it exists.
  EXPECT_EQ(0, GetFileVersion(dir_.c_str(), buffer, sizeof buffer));
  // Every failing call above must have left the buffer as it was.
  EXPECT_STREQ("untouched", buffer);
}

TEST(ModuleVersion, ByNameWithTheProgramAsDefault) {
  char buffer[64];
  ASSERT_EQ(1, GetModuleFileInternalName(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ("Kestrel", buffer);
  ASSERT_EQ(1, GetModuleFileInternalName("Brindle.dll", buffer, sizeof buffer));
  EXPECT_STREQ("Brindle", buffer);
  ASSERT_EQ(1, GetModuleFileInternalName("libbrindle.so", buffer, sizeof buffer));
  EXPECT_STREQ("Brindle", buffer);
  ASSERT_EQ(1, GetModuleFileVersion("Kestrel.exe", buffer, sizeof buffer));
  EXPECT_EQ(CompiledVersion(), buffer);
  EXPECT_EQ(0, GetModuleFileVersion("user32.dll", buffer, sizeof buffer));
}

TEST(ModuleVersion, BufferMustHoldTheValueAndItsNul) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Size 7 leaves no room for the NUL, so the call fails without writing anything.
  EXPECT_EQ(0, GetModuleFileInternalName(nullptr, buffer, 7));  // "Kestrel" is 7 bytes
  EXPECT_EQ('x', buffer[0]);
  EXPECT_EQ(1, GetModuleFileInternalName(nullptr, buffer, 8));
  EXPECT_STREQ("Kestrel", buffer);
}

}  // namespace
