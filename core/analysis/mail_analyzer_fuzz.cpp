// libFuzzer target: any bytes handed to MailAnalysis must come back as a
// result, without a crash, an out-of-bounds read or unbounded recursion.
// Seed it with the mails under testdata/.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/mail_analyzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MailAnalyzer reused;  // one analyzer for many mails, as the receive run does
  std::string text(reinterpret_cast<const char*>(data), size);
  int result = reused.MailAnalysis(text);
  if (result == 0) {
    // Walk every result so that a bad copy shows.
    size_t total = reused.GetMessageID().size() + reused.GetOriginalMessageID().size() +
                   reused.GetFromAddress().size() + reused.GetDecodeMailBody().size() +
                   reused.GetDecodeMailSubject().size();
    MimeFormatStruct part;
    for (int i = 0; i < reused.GetAttachFileNum(); ++i) {
      if (reused.GetAttachFileData(i, part) != 1) __builtin_trap();
      total += part.body.size();
    }
    if (reused.GetMailType() < -1 || reused.GetMailType() > 4) __builtin_trap();
    (void)total;
  } else if (result != -1 || reused.GetMailType() != -2) {
    __builtin_trap();
  }
  return 0;
}
