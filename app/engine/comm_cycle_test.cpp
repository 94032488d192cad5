/*
 * Drives CommCycle through full cycles against a local SMTP server, a scripted dial-up back end, a
 * receiver that always succeeds and a step clock fixed at 10:10. The tests then check which mails
 * ran, their rows afterwards, and what the server received. Parameter tables cover dial outcomes,
 * keyring passwords, the dial window and the ten-minute slots of NetworkTimer. A last test pins
 * how NextDueMail and CountDueMails order and count mails.
 */
#include "engine/comm_cycle.h"

#include <gtest/gtest.h>

#include "engine/dial_up_control.h"
#include "engine/engine_test_support.h"
#include "engine/fake_keyring_test_support.h"
#include "engine/network_timer.h"
#include "engine/remote_access.h"
#include "shell/environment_ini.h"
#include "transport/transport_options.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RecordingSink;
using engine_test::RuleSmtpServer;
using engine_test::StepClock;
using mailstore_test::Customer;

// Dial-up back end that answers from a script and records what it was asked.
class FakeRemote : public RemoteAccess {
 public:
  // Knows a single entry, "isp"; CheckEntry rejects any other name.
  int ListEntries(std::vector<std::string>* names) override {
    *names = {"isp"};
    return 0;
  }
  int IsActive(const std::string&) override { return active ? 1 : 0; }
  int CheckEntry(const std::string& entry) override { return entry == "isp" ? 0 : RAS_ERROR_NO_ENTRY; }
  // kConnect reports success and kFail reports an error from inside the call. kSilent never
  // reports, so DialUpControl has to give up on its own. The password is kept to check what
  // reached the back end.
  int StartConnect(const std::string& entry, const std::string&, const std::string& pw, Notify notify) override {
    ++connects;
    password = pw;
    if (outcome == kConnect) notify(RAS_CONNECTED, 0);
    if (outcome == kFail) notify(RAS_OPEN_PORT, RAS_ERROR_FAILED);
    (void)entry;
    return 0;
  }
  int Disconnect(const std::string&) override {
    ++disconnects;
    return 0;
  }
  std::string ErrorText(int) override { return "failed"; }

  enum Outcome { kConnect, kFail, kSilent };
  Outcome outcome = kConnect;
  bool active = false;
  int connects = 0;
  int disconnects = 0;
  std::string password;
};

// Counts receive runs through the pointer. Both the receive and the POP login return 0, so every
// transfer goes on to sending.
class FakeReceiver : public CycleReceiver {
 public:
  explicit FakeReceiver(int* calls) : calls_(calls) {}
  int RunReceive(const std::string&, const std::atomic<int>*, int, int) override {
    ++*calls_;
    return 0;
  }
  std::string LastUid() override { return "uid-9"; }
  int PopBeforeSmtp(int, int) override { return 0; }
  void AfterReceive(bool) override {}

 private:
  int* calls_;
};

// Each mail's reserved time is compared with this unless a test moves the clock.
const DateTime kNow(2026, 5, 6, 10, 10, 0);

class CycleTest : public ::testing::Test {
 protected:
  CycleTest() : env_(server_.port()), clock_(kNow) {}

  // Calls Open on every call. editingMails reads editing_ only when a cycle asks, so changing
  // editing_ between cycles takes effect.
  CycleContext Context() {
    env_.Open();
    CycleContext ctx;
    ctx.env = env_.e.env();
    ctx.options = &env_.options;
    ctx.db = env_.db.get();
    ctx.list = env_.list.get();
    ctx.sink = &sink_;
    ctx.clock = &clock_;
    ctx.remote = &remote_;
    ctx.makeReceiver = [this](std::atomic<int>*, bool) { return std::make_unique<FakeReceiver>(&receives_); };
    ctx.editingMails = [this] { return editing_; };
    return ctx;
  }

  RuleSmtpServer server_;
  EngineEnvironment env_;
  StepClock clock_;
  RecordingSink sink_;
  FakeRemote remote_;
  mailstore_test::RecordingPrompt prompt_;
  int receives_ = 0;
  std::vector<int> editing_;
};

// At 10:10, mail 5 (10:20) is not yet due and mail 6 is being edited, so 4 (09:00) runs before 3
// (10:00). The 450 reply leaves each run "R", and mail 4 is given 10:20. The cycle still returns
// 0, so an "R" outcome counts as a normal end.
TEST_F(CycleTest, DueMailsRunOnceEachEarliestFirstAndEditedMailsWait) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(3, "W", "2026/05/06 10:00:00", "S", "B\r\n", {1});
  env_.Mail(4, "W", "2026/05/06 09:00:00", "S", "B\r\n", {1});
  env_.Mail(5, "W", "2026/05/06 10:20:00", "S", "B\r\n", {1});  // not yet due
  env_.Mail(6, "W", "2026/05/06 08:00:00", "S", "B\r\n", {1});  // open in the editor
  server_.rcptReply["a@example.jp"] = "450 greylisted";  // every run ends "R"
  editing_ = {6};
  CommCycle cycle(Context());

  EXPECT_EQ(0, cycle.RunCycle(COMM_AUTOMATIC));

  EXPECT_EQ((std::vector<int>{4, 3}), cycle.Summary().mailsRun);
  EXPECT_EQ(1, receives_);
  EXPECT_EQ("R", env_.Row(4)[MAILLIST_STATE]);
  EXPECT_EQ("2026/05/06 10:20:00", env_.Row(4)[MAILLIST_RESERVEDATE]);
  EXPECT_EQ("W", env_.Row(6)[MAILLIST_STATE]);
}

// The header goes out only when KestrelT.ini says so: an environment made
// before the setting existed sends what it always sent.
TEST_F(CycleTest, ListUnsubscribeFollowsTheEnvironmentSetting) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(3, "W", "2026/05/06 10:00:00", "S", "B\r\n", {1});
  env_.Mail(4, "W", "2026/05/06 10:00:00", "S", "B\r\n", {1});
  EnvironmentIni ini(*env_.e.env());
  IniCycleSettings settings(&ini);
  CycleContext ctx = Context();
  // IniCycleSettings rereads the ini each cycle, so the setting saved later takes effect with the
  // same ctx.
  ctx.settings = &settings;
  auto field_sent = [this] {
    const std::vector<std::string> got = server_.Messages("a@example.jp");
    return !got.empty() && got.back().find("\r\nList-Unsubscribe: <mailto:") != std::string::npos;
  };

  editing_ = {4};
  {
    CommCycle cycle(ctx);
    // COMM_SEND uses the fake's POP login, which succeeds, so sending goes ahead.
    ASSERT_EQ(0, cycle.RunCycle(COMM_SEND));
  }
  ASSERT_EQ(1u, server_.Messages("a@example.jp").size());
  EXPECT_FALSE(field_sent());
  EXPECT_EQ("", ini.LoadUnsubscribeKey(false));  // nothing made while off

  ASSERT_EQ(1, ini.SaveListUnsubscribe(true, ""));
  editing_ = {};
  {
    CommCycle cycle(ctx);
    ASSERT_EQ(0, cycle.RunCycle(COMM_SEND));
  }
  ASSERT_EQ(2u, server_.Messages("a@example.jp").size());
  EXPECT_TRUE(field_sent());
  EXPECT_EQ(32u, ini.LoadUnsubscribeKey(false).size());  // made on first use and kept
}

TEST_F(CycleTest, OneCancelStopsTheWholeCycle) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(3, "W", "2026/05/06 09:00:00", "S", "B\r\n", {1});
  env_.Mail(4, "W", "2026/05/06 10:00:00", "S", "B\r\n", {1});
  CommCycle cycle(Context());
  // The user cancels between the two mails: after the first run's end text.
  sink_.onStatus = [&cycle](const std::string& text) {
    if (text == "送信が正常に終了しました") cycle.Cancel();
  };

  cycle.RunCycle(COMM_SEND_RECEIVE);

  EXPECT_EQ((std::vector<int>{3}), cycle.Summary().mailsRun);
  EXPECT_EQ(1u, server_.Messages("a@example.jp").size());
  EXPECT_EQ("C", env_.Row(3)[MAILLIST_STATE]);
  EXPECT_EQ("W", env_.Row(4)[MAILLIST_STATE]);
}

// The window is cut after one of three recipients, leaving the mail "R". A second cycle at 22:00
// sends the rest, and each address must get exactly one message.
TEST_F(CycleTest, WindowEndLeavesTheRestForTheNextWindowWithoutDuplicates) {
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp"), Customer(3, "c@example.jp")});
  env_.Mail(3, "W", "2026/05/06 09:00:00", "S", "B\r\n", {1, 2, 3});
  CommCycle cycle(Context());
  sink_.onProcessed = [&cycle](int n) {
    if (n == 1) cycle.EndWindow();
  };
  cycle.RunCycle(COMM_AUTOMATIC);
  EXPECT_EQ("R", env_.Row(3)[MAILLIST_STATE]);

  // Cleared so the second cycle is not cut as well.
  sink_.onProcessed = nullptr;
  clock_.Set(DateTime(2026, 5, 6, 22, 0, 0));
  CommCycle next(Context());
  next.RunCycle(COMM_AUTOMATIC);

  for (const char* address : {"a@example.jp", "b@example.jp", "c@example.jp"}) {
    EXPECT_EQ(1u, server_.Messages(address).size()) << address;
  }
  EXPECT_EQ("C", env_.Row(3)[MAILLIST_STATE]);
}

// The expected counts describe one automatic cycle per case.
struct DialCase {
  const char* name;
  bool active;
  FakeRemote::Outcome outcome;
  const char* hangUpOption;  // option 74
  const char* windowStart;   // options 76/77 as "HH:MM"; window from there to 23:59
  int dialResult;
  int connects;
  int disconnects;
  int receives;
};

// Since the cycle hangs up only after a dial result of 0, the disconnect in the failed and silent
// cases comes from the dial step itself. With a start of 11:00, the 10:10 clock lies outside the
// window, so nothing connects.
const DialCase kDials[] = {
    {"ConnectsAndHangsUp", false, FakeRemote::kConnect, "Y", "00:00", 0, 1, 1, 1},
    {"KeepsTheLineWhenAsked", false, FakeRemote::kConnect, "N", "00:00", 0, 1, 0, 1},
    {"UsesAnActiveLineAndLeavesItUp", true, FakeRemote::kConnect, "Y", "00:00", -6, 0, 0, 1},
    {"FailedDialEndsTheCycle", false, FakeRemote::kFail, "Y", "00:00", 2, 1, 1, 0},
    {"SilentBackEndGivesUp", false, FakeRemote::kSilent, "Y", "00:00", 2, 1, 1, 0},
    {"OutsideTheWindowNothingHappens", false, FakeRemote::kConnect, "Y", "11:00", -5, 0, 0, 0},
};

class DialTest : public CycleTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialTest, AutomaticCycle) {
  const DialCase& c = GetParam();
  // Options 74 to 79 follow the DialCase field comments. The window always ends at 23:59.
  env_.Set(69, "Y");
  env_.Set(70, "isp");
  env_.Set(72, "secret");
  env_.Set(74, c.hangUpOption);
  env_.Set(75, "Y");
  // Splits "HH:MM" into hour and minute.
  env_.Set(76, std::string(c.windowStart).substr(0, 2));
  env_.Set(77, std::string(c.windowStart).substr(3, 2));
  env_.Set(78, "23");
  env_.Set(79, "59");
  remote_.active = c.active;
  remote_.outcome = c.outcome;
  env_.Customers({Customer(1, "a@example.jp")});
  CommCycle cycle(Context());

  cycle.RunCycle(COMM_AUTOMATIC);

  EXPECT_EQ(c.dialResult, cycle.Summary().dialResult);
  EXPECT_EQ(c.connects, remote_.connects);
  EXPECT_EQ(c.disconnects, remote_.disconnects);
  EXPECT_EQ(c.receives, receives_);
  if (c.connects > 0) {
    EXPECT_EQ("secret", remote_.password);
  }
}

INSTANTIATE_TEST_SUITE_P(Dial, DialTest, ::testing::ValuesIn(kDials),
                         [](const auto& info) { return std::string(info.param.name); });

// A saved dial-up password kept in the keyring reaches the back end; one
// the keyring cannot give fails the dial without starting it.
struct DialKeyringCase {
  const char* name;
  bool entry_kept;
  int dialResult;
  int connects;
  const char* status;
};

// A dial result of -2 is not one the cycle goes on from, so the deleted entry gives no connect and
// no receive.
const DialKeyringCase kDialKeyringCases[] = {
    {"ReferenceGivesThePassword", true, 0, 1, "正常に接続しました"},
    {"EntryDeleted", false, -2, 0, "ダイアルアップのパスワードをキーリングから読み出せません"},
};

class DialKeyringTest : public CycleTest, public ::testing::WithParamInterface<DialKeyringCase> {};

TEST_P(DialKeyringTest, SavedPasswordComesFromTheKeyring) {
  const DialKeyringCase& c = GetParam();
  engine_test::FakeKeyring keyring(true);
  env_.Set(69, "Y");
  env_.Set(70, "isp");
  env_.Set(73, "Y");
  ASSERT_EQ(1, SetPasswordOption(env_.options, kOptDialUpPassword, "dial-secret", env_.e.Data()));
  // Clearing the fake keyring after saving leaves the option pointing at an entry that no longer
  // exists.
  if (!c.entry_kept) keyring.secrets.clear();
  env_.Set(75, "N");
  env_.Customers({Customer(1, "a@example.jp")});
  CommCycle cycle(Context());

  cycle.RunCycle(COMM_AUTOMATIC);

  EXPECT_EQ(c.dialResult, cycle.Summary().dialResult);
  EXPECT_EQ(c.connects, remote_.connects);
  EXPECT_EQ(c.connects > 0 ? "dial-secret" : "", remote_.password);
  EXPECT_TRUE(sink_.Saw(c.status));
  EXPECT_EQ(c.connects > 0 ? 1 : 0, receives_);
}

INSTANTIATE_TEST_SUITE_P(Dial, DialKeyringTest, ::testing::ValuesIn(kDialKeyringCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowCase {
  const char* name;
  const char* sw;  // option 75
  int startH, startM, endH, endM;
  DateTime now;
  int inside;
};

// A 22:00 to 06:00 window wraps midnight. Its start is inside and its end outside; equal start and
// end is never inside, and switching option 75 off makes every time inside.
const WindowCase kWindows[] = {
    {"LateEveningInsideOvernightWindow", "Y", 22, 0, 6, 0, DateTime(2026, 5, 6, 23, 30, 0), 1},
    {"EarlyMorningInsideOvernightWindow", "Y", 22, 0, 6, 0, DateTime(2026, 5, 6, 5, 0, 0), 1},
    {"EndIsOutside", "Y", 22, 0, 6, 0, DateTime(2026, 5, 6, 6, 0, 0), 0},
    {"StartIsInside", "Y", 22, 0, 6, 0, DateTime(2026, 5, 6, 22, 0, 0), 1},
    {"NoonOutsideOvernightWindow", "Y", 22, 0, 6, 0, DateTime(2026, 5, 6, 12, 0, 0), 0},
    {"StartEqualsEndAlwaysOutside", "Y", 9, 0, 9, 0, DateTime(2026, 5, 6, 9, 0, 0), 0},
    {"SwitchedOffMeansNoWindow", "N", 9, 0, 9, 0, DateTime(2026, 5, 6, 9, 0, 0), 1},
};

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, InsideDialWindow) {
  const WindowCase& c = GetParam();
  mailstore_test::TestEnvironment e;
  SystemOption options;
  options.SetEnvManager(e.env());
  options.SetSODataToMemoryPinPoint(75, c.sw);
  options.SetSODataToMemoryPinPoint(76, std::to_string(c.startH));
  options.SetSODataToMemoryPinPoint(77, std::to_string(c.startM));
  options.SetSODataToMemoryPinPoint(78, std::to_string(c.endH));
  options.SetSODataToMemoryPinPoint(79, std::to_string(c.endM));
  EXPECT_EQ(c.inside, InsideDialWindow(&options, c.now, 0));
}

INSTANTIATE_TEST_SUITE_P(Window, WindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

struct TickCase {
  const char* name;
  std::vector<DateTime> ticks;
  int starts;
};

DateTime At(int h, int m, int s = 0) { return DateTime(2026, 5, 6, h, m, s); }

// A cycle starts in a ten-minute slot only once. A tick that comes after the boundary, 10:11:01
// after 10:09:59, still starts the 10:10 slot. A first tick at 10:13 starts nothing until the next
// boundary.
const TickCase kTicks[] = {
    {"OnlyMinutesDivisibleByTen", {At(10, 8), At(10, 9), At(10, 10), At(10, 11)}, 1},
    {"LateTickStillStartsTheSlot", {At(10, 9, 59), At(10, 11, 1)}, 1},
    {"DoubledTickStartsOnce", {At(10, 10), At(10, 10, 30), At(10, 10, 59)}, 1},
    {"EachSlotOnce", {At(10, 10), At(10, 20), At(10, 30)}, 3},
    {"FirstTickOffTheBoundaryWaits", {At(10, 13), At(10, 14)}, 0},
};

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, TenMinuteSlots) {
  int starts = 0;
  NetworkTimer::Hooks hooks;
  hooks.countDue = [](const DateTime&) { return 1; };
  hooks.cycleRunning = [] { return false; };
  hooks.startCycle = [&starts] { ++starts; };
  NetworkTimer timer(nullptr, hooks);
  for (const DateTime& t : GetParam().ticks) timer.Tick(t);
  EXPECT_EQ(GetParam().starts, starts);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TickTest, ::testing::ValuesIn(kTicks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkTimerTest, NothingStartsWhileStoppedDisabledOrBusyOrWithoutDueMail) {
  struct Row {
    bool running, enabled, busy;
    int due;
  };
  // Each row breaks exactly one condition: stopped, disabled, a cycle already running, or no due
  // mail.
  for (Row r : {Row{false, true, false, 1}, Row{true, false, false, 1}, Row{true, true, true, 1},
                Row{true, true, false, 0}}) {
    int starts = 0;
    NetworkTimer::Hooks hooks;
    hooks.countDue = [&r](const DateTime&) { return r.due; };
    hooks.cycleRunning = [&r] { return r.busy; };
    hooks.startCycle = [&starts] { ++starts; };
    NetworkTimer timer(nullptr, hooks);
    if (!r.running) timer.Stop();
    timer.SetEnabled(r.enabled ? 1 : 0);
    timer.Tick(At(10, 10));
    EXPECT_EQ(0, starts);
  }
}

// Rows 8 and 2 are both due at `now`, and 8 wins by being nearer the front. Skipping both gives
// -1, since row 5 is neither picked nor counted. One second earlier nothing is due, so the bound
// is inclusive.
TEST(NextDueMailTest, EqualTimesPreferTheFrontOfTheList) {
  mailstore_test::TestEnvironment e;
  mailstore_test::WriteTable(e.MailList(), {mailstore_test::MailRow(8, "W"), mailstore_test::MailRow(2, "R"),
                                            mailstore_test::MailRow(5, "C")});
  for (int id : {8, 2, 5}) e.MakeMailFolder(id);
  MailListViewer list(e.env());
  DateTime now(2003, 4, 2, 12, 30, 0);
  EXPECT_EQ(8, NextDueMail(&list, now, {}));
  EXPECT_EQ(2, NextDueMail(&list, now, {8}));
  EXPECT_EQ(-1, NextDueMail(&list, now, {8, 2}));
  EXPECT_EQ(2, CountDueMails(&list, now, {}));
  EXPECT_EQ(0, CountDueMails(&list, now.AddSeconds(-1), {}));
}

}  // namespace
