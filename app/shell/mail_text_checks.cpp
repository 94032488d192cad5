/*
 * Implements the pre-save checks of a mail's Shift-JIS texts and the conversion of editor text
 * from UTF-8. RunMailTextChecks first calls SpecialCharacterReport, then, for text mails,
 * WrapLongLines and the size table, and finally the destination test. Each question is a Yes/No
 * box, and any answer but Yes stops the save. WrapLongLines relies on CutPosition and IsLeadByte
 * to cut only between whole characters and outside merge fields. SjisFromEditorText converts in
 * one go and rescans sequence by sequence only when that fails.
 */
#include "shell/mail_text_checks.h"

#include <cstdio>

#include "platform/text_codec.h"
#include "platform/user_prompt.h"
#include "storage/text_checks.h"

namespace {

struct TermLimit {
  const char* name;
  int limit;
};

// Indexed by terminal type: 0 is the ordinary mail and 1..6 are the mobile services. Limits are
// body sizes in bytes.
const TermLimit kTermLimits[7] = {
    {"通常", 20480}, {"i-mode", 500}, {"EZ-WEB", 4000}, {"J-Sky", 384},
    {"P-ﾒｰﾙDX", 2000}, {"MOZiO", 1024}, {"ﾊﾟﾙﾃﾞｨｵ", 3000},
};

// Shift-JIS lead bytes: a byte in these ranges starts a two-byte character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Where the cut of `line` (longer than the limit) falls: before the last
// character that starts before the limit, moved out of a merge field.
size_t CutPosition(const std::string& line) {
  size_t pos = 0;
  size_t last_start = 0;
  // Steps over whole characters until one reaches the limit; a lead byte at the very end of the
  // line counts as one byte. For 300 ASCII bytes last_start ends at 149, so the head is 149 bytes.
  // A two-byte character starting at 149 ends at 151, so the cut is also 149.
  while (pos < static_cast<size_t>(kMailLineLimit)) {
    last_start = pos;
    pos += (IsLeadByte(static_cast<unsigned char>(line[pos])) && pos + 1 < line.size()) ? 2 : 1;
  }
  size_t cut = last_start;
  // A merge field is "<%" up to the next "%>" within the line. '<', '%' and
  // '>' are never trail bytes of Shift-JIS, so a byte search is safe.
  size_t open = line.rfind("<%", cut == 0 ? 0 : cut - 1);
  if (open != std::string::npos && open < cut) {
    size_t close = line.find("%>", open + 2);
    // The cut moves only if the field ends after it. A 10-byte field at 145 ends at 155, which is
    // past 149, so the cut moves to 145. A field at 139 ends at 149, so the cut stays.
    if (close != std::string::npos && close + 2 > cut) {
      // A field at byte 0 cannot move before itself, so the cut goes after it. That cut may reach
      // the line end, which WrapLongLines treats as no cut.
      cut = open > 0 ? open : close + 2;
    }
  }
  return cut;
}

}  // namespace

int MailBodyLimit(int type) { return (type >= 0 && type < 7) ? kTermLimits[type].limit : 0; }

bool WrapLongLines(const std::string& body, std::string* wrapped) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    // Lines are split at LF only, so a CR stays at the end of its line.
    size_t lf = body.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(body.substr(start));
      break;
    }
    lines.push_back(body.substr(start, lf - start));
    start = lf + 1;
  }

  bool cut_any = false;
  std::vector<std::string> out;
  for (std::string line : lines) {
    // A 150-byte line followed by its CR has the CR at byte 150 and is left as it is.
    while (line.size() > static_cast<size_t>(kMailLineLimit) && line[kMailLineLimit] != '\r') {
      size_t cut = CutPosition(line);
      if (cut == 0 || cut >= line.size()) break;  // a field that fills the line: leave it whole
      // The head gets a CR, and the LF join below turns that into a CRLF ending.
      out.push_back(line.substr(0, cut) + "\r");
      line = line.substr(cut);
      cut_any = true;
    }
    out.push_back(line);
  }

  // When nothing was cut, the original body is used byte for byte instead of this rebuilt text.
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  *wrapped = cut_any ? joined : body;
  return cut_any;
}

std::string SpecialCharacterReport(const std::string& subject, const std::string& body,
                                   const char* subject_heading, const char* body_heading) {
  std::string report;
  const std::pair<const std::string*, const char*> texts[2] = {{&subject, subject_heading},
                                                               {&body, body_heading}};
  for (const auto& t : texts) {
    // CheckMailBodyCharacterCode clears a flag when it finds that kind. A text with none adds
    // nothing, heading included.
    int no_half_kana = 1, no_machine = 1, no_external = 1;
    CheckMailBodyCharacterCode(t.first->c_str(), no_half_kana, no_machine, no_external);
    if (no_half_kana && no_machine && no_external) continue;
    report += t.second;
    if (!no_half_kana) report += "・半角カタカナ\r\n";
    if (!no_machine) report += "・機種依存文字\r\n";
    if (!no_external) report += "・SJISの外字文字\r\n";
    report += "\r\n";
  }
  return report;
}

int RunMailTextChecks(MailDraft& draft, UserPrompt& prompts) {
  const unsigned kAsk = MB_YESNO | MB_ICONWARNING;

  // 1. Characters that may be garbled on the receiving side.
  std::string report =
      draft.html ? SpecialCharacterReport(draft.subjects[0], draft.bodies[0], "タイトルに\r\n",
                                          "通常メールの本文に\r\n")
                 : SpecialCharacterReport(draft.subjects[0], draft.bodies[0],
                                          "通常メールのタイトルに\r\n", "通常メールの本文に\r\n");
  if (!report.empty()) {
    report +=
        "が含まれています\r\n送信することは可能ですが、受信する環境によっては\r\n"
        "文字化け等の不都合が生じる可能性があります\r\nこのまま保存を続行しますか？";
    const char* caption =
        draft.html ? "特殊な文字が含まれています" : "通常メールに特殊な文字が含まれています";
    // Any answer other than IDYES stops the save.
    if (prompts.MessageBox(report.c_str(), caption, kAsk) != IDYES) return MAILCHECK_STOPPED;
  }

  if (!draft.html) {
    // 2. Long lines of the ordinary body.
    std::string wrapped;
    if (WrapLongLines(draft.bodies[0], &wrapped)) {
      if (prompts.MessageBox("通常メールの１行の長さが長すぎます\r\n自動改行しても良いですか？",
                             "１行が長すぎます", kAsk) != IDYES) {
        return MAILCHECK_STOPPED;
      }
      // Only a Yes replaces the body; the draft is changed in place for the caller to store.
      draft.bodies[0] = wrapped;
    }

    // 3. Bodies larger than the mobile services accept.
    std::string list;
    // Type 0 is skipped. A body exactly at its limit passes, so 500 bytes is accepted for type 1
    // but 501 is not.
    for (int type = 1; type < 7; ++type) {
      if (draft.bodies[type].size() > static_cast<size_t>(kTermLimits[type].limit)) {
        list += std::string("・") + kTermLimits[type].name + "\r\n";
      }
    }
    if (!list.empty()) {
      list +=
          "以上の端末のメールで文字数が多くなっています\r\n受信環境によっては問題が生じる可能性があり"
          "ます\r\n継続してよろしいですか？";
      if (prompts.MessageBox(list.c_str(), "文字数が多すぎます", kAsk) != IDYES) {
        return MAILCHECK_STOPPED;
      }
    }
  }

  // 4. A destination is required.
  if (draft.destination.empty()) {
    // Checked last, so a user who agreed to every question can still be stopped here.
    prompts.MessageBox("メールの宛先は必須です\r\n必要な情報を入力して、再度保存をしてください",
                       "メールの情報が足りません", MB_OK | MB_ICONWARNING);
    return MAILCHECK_STOPPED;
  }
  return MAILCHECK_OK;
}

bool SjisFromEditorText(const std::string& utf8, std::string* sjis, std::string* message) {
  // The per-character scan below runs only when the whole text fails to convert.
  if (SjisFromUtf8Strict(utf8, sjis)) return true;
  // Find the first character that does not convert, one UTF-8 sequence at a
  // time, and name it by its code point: it cannot be shown in Shift-JIS.
  int line = 1;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The sequence length comes from the first byte's high bits: 0xxxxxxx gives 1, 110xxxxx 2,
    // 1110xxxx 3 and 11110xxx 4. A stray continuation byte or invalid byte is taken alone.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut short by the end of the text is taken as far as it goes.
    if (i + len > utf8.size()) len = utf8.size() - i;
    std::string one = utf8.substr(i, len);
    std::string converted;
    if (!SjisFromUtf8Strict(one, &converted)) {
      unsigned long cp = 0;
      if (len == 1) {
        cp = c;
      } else {
        // The mask keeps the payload bits of the first byte (5, 4 or 3 bits for lengths 2, 3 or
        // 4), and each later byte adds its low 6 bits.
        cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
      }
      char buf[160];
      // A lone byte of 0x80 or more is not a character, so it is named by byte value rather than
      // code point.
      if (len == 1 && c >= 0x80) {
        std::snprintf(buf, sizeof buf, "%d行目に文字として読めないバイト(0x%02X)があります", line,
                      static_cast<unsigned>(c));
      } else {
        std::snprintf(buf, sizeof buf, "%d行目の文字(U+%04lX)はShift-JISで表せません", line, cp);
      }
      *message = std::string(buf) +
                 "\r\nこの文字を別の文字に置き換えてから、再度保存をしてください";
      return false;
    }
    // The line is counted after the check, so the reported line is the one holding the failing
    // character.
    if (c == '\n') ++line;
    i += len;
  }
  *message = "Shift-JISに変換できない文字が含まれています";
  // Reached when every sequence converts on its own but the whole text did not, so no single
  // character can be named.
  return false;
}

const char* UnencodableTextCaption() { return "使用できない文字があります"; }
