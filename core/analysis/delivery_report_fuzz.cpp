// libFuzzer target: any bytes handed to AnalyzeReturnedMail must come back
// as a report, without a crash, an out-of-bounds read, unbounded recursion
// or a report that contradicts itself. Seed it with the mails under
// testdata/.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/delivery_report.h"
#include "analysis/lenient_mail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ReturnedMailReport r = AnalyzeReturnedMail(text);

  // Only a failure report names a status, a dead address or a permanent class.
  if (r.kind != ReturnedMailKind::kFailed && (!r.status.empty() || r.permanent || r.NamesDeadAddress())) {
    __builtin_trap();
  }
  if (r.original_message_id.empty() != (r.original_id_source == OriginalIdSource::kNotFound)) __builtin_trap();
  if (r.kind == ReturnedMailKind::kFailed) {
    bool any_failed = r.recipients.empty();
    for (const RecipientReport& rec : r.recipients) any_failed = any_failed || rec.failed;
    if (!any_failed) __builtin_trap();
  }
  if (r.kind == ReturnedMailKind::kDelayedOnly) {
    for (const RecipientReport& rec : r.recipients) {
      if (rec.failed) __builtin_trap();
    }
  }
  if (!r.status.empty() && r.status[0] != '2' && r.status[0] != '4' && r.status[0] != '5') __builtin_trap();

  // The reader on its own: every body of the tree can be decoded.
  analysis::LenientMail mail(text);
  size_t total = 0;
  const analysis::LenientEntity* e = &mail.Root();
  while (e != nullptr) {
    total += mail.DecodedBody(*e).size();
    e = e->children.empty() ? nullptr : &e->children.back();
  }
  (void)total;
  return 0;
}
