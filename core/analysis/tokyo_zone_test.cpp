// Every test of this executable runs as on a computer in Japan (+0900, no
// summer time), so that moving mail dates to local time gives fixed results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class TokyoZone : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_;
};

const ::testing::Environment* const kTokyo = ::testing::AddGlobalTestEnvironment(new TokyoZone);

}  // namespace
