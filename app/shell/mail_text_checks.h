// Checks of a mail's texts before it is saved, shared by the text-mail and
// HTML-mail editors and the command line.
//
// The checks run in a fixed order and each either passes silently or asks the
// user, who may stop the save: characters that may be garbled on the
// receiving side, over-long lines of the ordinary body (offered to be
// wrapped), mobile bodies larger than their services accept, and a missing
// destination. The first refusal ends the save with nothing written.
//
// Texts are Shift-JIS. Questions go through the Prompts given; nothing here
// touches a file.
#pragma once

#include <string>
#include <vector>

class UserPrompt;

// The editor's view of a mail: a subject and a body per terminal type (7 of
// each), the HTML flag and the destination name.
struct MailDraft {
  std::vector<std::string> subjects = std::vector<std::string>(7);
  std::vector<std::string> bodies = std::vector<std::string>(7);
  bool html = false;
  std::string destination;
};

// Longest line of the ordinary body, in bytes.
constexpr int kMailLineLimit = 150;

// Body size limit of terminal type `type` in bytes (20480 for the ordinary
// mail, which the size check does not test); 0 outside 0..6.
int MailBodyLimit(int type);

// Cuts the lines of `body` that are longer than kMailLineLimit bytes: each
// line (split at LF, keeping its CR) whose byte 150 is not a CR is cut
// before the last whole character that starts before byte 150, the head
// gets a CR and the rest becomes the next line, cut again as needed. A cut
// that would fall inside a merge field "<%...%>" moves before the field (or,
// for a field at the very start of the line, after it), so a field is never
// split. Returns true when any line was cut; `wrapped` receives the result
// (a copy of `body` when nothing was cut).
bool WrapLongLines(const std::string& body, std::string* wrapped);

// The report of special characters in a subject and a body, with the two
// headings given, or the empty text when neither holds any.
std::string SpecialCharacterReport(const std::string& subject, const std::string& body,
                                   const char* subject_heading, const char* body_heading);

// Result of the checks.
enum MailCheckResult {
  MAILCHECK_OK = 1,       // every check passed (the user may have agreed to go on)
  MAILCHECK_STOPPED = 0,  // the user said No or a required item is missing
};

// Runs the checks of the editor in their order. A text mail: special
// characters of the ordinary subject and body, long lines (Yes replaces
// draft.bodies[0] by the wrapped text), mobile sizes, destination. An HTML
// mail: special characters and destination only.
int RunMailTextChecks(MailDraft& draft, UserPrompt& prompts);

// Converts editor text (UTF-8) to Shift-JIS without ever substituting a
// character: text that code page 932 cannot hold (an emoji, a rare
// character) is refused. True with *sjis set, or false with *message set to
// a Japanese message naming the first such character (its code point and
// its line).
bool SjisFromEditorText(const std::string& utf8, std::string* sjis, std::string* message);

// The caption shown with the refusal of SjisFromEditorText.
const char* UnencodableTextCaption();
