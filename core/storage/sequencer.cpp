#include "storage/sequencer.h"

#include <climits>
#include <string>

#include "platform/exclusive_file.h"
#include "platform/user_prompt.h"
#include "storage/env_manager.h"

namespace {

struct SeqSetting {
  const char* path;  // below the data directory
  int initial;
  int maximum;
  int step;
};

const SeqSetting kSettings[] = {
    {"/DB/dbseq.dat", 0, 9999999, 1},
    {"/MAIL/mailseq.dat", 0, 10000, 1},
    {"/EXTRACT/extrseq.dat", 0, 10000, 1},
};

// atoi on the first line, without its undefined overflow: the value is
// clamped to the int range.
int ParseCounter(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits = i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (i == digits) return 0;
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The text written over the start of a counter file of `length` bytes: padded
// with leading zeros to that length, so nothing of a longer old text (leading
// zeros, blanks, junk) survives behind the new number. A counter that only
// grows never needs the padding.
std::string CounterText(int value, size_t length) {
  std::string text = std::to_string(value);
  if (text.size() < length) {
    size_t at = text[0] == '-' ? 1 : 0;
    text.insert(at, length - text.size(), '0');
  }
  return text;
}

// How long an allocation waits for another one (a thread or a process) that
// holds the counter file before it reports the counter as busy.
constexpr int kCounterWaitMilliseconds = 2000;

}  // namespace

Sequencer::Sequencer() = default;

Sequencer::Sequencer(EnvManager* env, SeqIDType type) {
  if (SetEnvManager(env) == 0) {
    ShowMessageBox("Invalid EnvManager Pointer.", MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
  if (SetSeqType(type) == 0) {
    ShowMessageBox("Invalid Sequence Type.", MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

int Sequencer::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  return 1;
}

int Sequencer::SetSeqType(SeqIDType type) {
  if (itsEnv == nullptr) return 0;
  int index = static_cast<int>(type);
  if (index < 0 || index > 2) return 0;
  const SeqSetting& s = kSettings[index];
  itsFilePath = itsEnv->GetEnvRoot() + itsEnv->GetEnvName() + s.path;
  itsType = index;
  itsInitial = s.initial;
  itsMax = s.maximum;
  itsStep = s.step;
  return 1;
}

int Sequencer::CurrentValue(int* value) {
  if (itsType < 0 || value == nullptr) return 0;
  ExclusiveFile file;
  if (file.Open(itsFilePath.c_str(), false, kCounterWaitMilliseconds) != 0) return 0;
  std::string text;
  if (file.ReadAll(&text) != 0) return 0;
  std::string first = text.substr(0, text.find('\n'));
  if (!first.empty()) {
    *value = ParseCounter(first);
    return 1;
  }
  *value = itsInitial;
  return file.WriteAtStart(CounterText(itsInitial, text.size())) == 0 ? 1 : 0;
}

int Sequencer::NextValue(int* value) {
  if (itsType < 0 || value == nullptr) return 0;
  ExclusiveFile file;
  if (file.Open(itsFilePath.c_str(), false, kCounterWaitMilliseconds) != 0) return 0;
  std::string text;
  if (file.ReadAll(&text) != 0) return 0;
  std::string first = text.substr(0, text.find('\n'));
  int v = first.empty() ? itsInitial : ParseCounter(first);
  *value = v;
  if (v >= itsMax) return 0;  // exhausted
  // Written over the start without truncating (see CounterText).
  return file.WriteAtStart(CounterText(v + itsStep, text.size())) == 0 ? 1 : 0;
}

int Sequencer::SetValue(int value) {
  if (itsType < 0) return 0;
  ExclusiveFile file;
  if (file.Open(itsFilePath.c_str(), true, kCounterWaitMilliseconds) != 0) return 0;
  return file.WriteAtStart(std::to_string(value)) == 0 ? 1 : 0;
}
