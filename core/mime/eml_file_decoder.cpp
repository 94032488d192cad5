/*
 * Turns a parsed message into a subject and one plain and one HTML body in Shift-JIS. EmlDecode
 * resets the state, parses with MimeDecodeTool and decodes the first Subject field; Walk then
 * recurses depth-first through the part tree and hands each text leaf to DecodeLeaf. plainFound_
 * and htmlFound_ carry over between Walk calls and decide whether a multipart/related is cut to
 * its root. DecodeLeaf removes the transfer encoding, converts JIS to Shift-JIS and fixes up HTML.
 */
#include "mime/eml_file_decoder.h"

#include <cstring>

#include "mime/html_mail_encoder.h"
#include "mime/kcode.h"
#include "mime/mime_header.h"

namespace {

const char kLastLine[] = "<DIV>&nbsp;</DIV>\r\n";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only A to Z change and the length stays the same. Callers can search the lowered copy and cut
// from the original at the same positions, but patterns must already be lower case.
std::string ToLower(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

bool Contains(const std::string& text, const char* pattern) {
  return ToLower(text).find(pattern) != std::string::npos;
}

// The value of a parameter such as "charset=" or "type=": quoted up to the
// closing quote, otherwise up to the next ";" without surrounding blanks.
std::string ParameterValue(const std::string& params, const char* name) {
  // The name is found case-insensitively anywhere in params. Examples: ';charset="ISO-2022-JP"'
  // gives ISO-2022-JP; '; charset= sjis ;x' gives sjis.
  std::string lower = ToLower(params);
  size_t at = lower.find(name);
  if (at == std::string::npos) return std::string();
  size_t pos = at + std::strlen(name);
  if (pos < params.size() && params[pos] == '"') {
    size_t close = params.find('"', pos + 1);
    // An unclosed quote makes the value run to the end of params.
    if (close == std::string::npos) close = params.size();
    return params.substr(pos + 1, close - pos - 1);
  }
  size_t end = params.find(';', pos);
  if (end == std::string::npos) end = params.size();
  while (pos < end && (params[pos] == ' ' || params[pos] == '\t')) ++pos;
  while (end > pos && (params[end - 1] == ' ' || params[end - 1] == '\t')) --end;
  return params.substr(pos, end - pos);
}

// Adds the empty last line before the last </BODY> unless it is there.
std::string AddLastLine(const std::string& html) {
  // rfind picks the last tag, so for "</BODY>a</Body>" the line goes before "</Body>".
  size_t body = ToLower(html).rfind("</body>");
  if (body == std::string::npos) return html;
  // n is 19, the length of kLastLine without its NUL. The comparison is case-exact, and body >= n
  // keeps the compared range inside the string.
  const size_t n = sizeof kLastLine - 1;
  if (body >= n && html.compare(body - n, n, kLastLine) == 0) return html;
  return html.substr(0, body) + kLastLine + html.substr(body);
}

}  // namespace

// Runs at the start of every EmlDecode, so a failed parse leaves no texts from an earlier message.
void EmlFileDecoder::init() {
  plainText_.clear();
  htmlText_.clear();
  subject_.clear();
  plainFound_ = 0;
  htmlFound_ = 0;
  message_ = MimeFormatStruct();
}

int EmlFileDecoder::EmlDecode(std::string text) {
  init();
  if (!tool_.MimeDecode(std::move(text), message_)) return 0;

  std::vector<MimeHeaderStruct> subjects;
  tool_.GetHeaderInfo("subject", subjects, message_);
  if (!subjects.empty()) {
    // Only the first Subject field counts. Its value keeps the blank after the colon, which the
    // next step drops.
    subject_ = DecodeHeaderWords(subjects[0].value);
    if (!subject_.empty() && subject_[0] == ' ') subject_.erase(0, 1);
  }
  Walk(message_);
  return 1;
}

void EmlFileDecoder::Walk(const MimeFormatStruct& node) {
  std::string type, subtype, params;
  MimeDecodeTool::SplitContentType(node.contentTypeValue, type, subtype, params);
  if (node.isMultipart) {
    // multipart/related (RFC 2387): the root is the first part; the others
    // are its resources (images). A related whose root is an alternative is
    // walked whole.
    bool related = Contains(type, "multipart") && Contains(subtype, "related");
    // The cut to the root applies only while nothing has been found yet, so a related that comes
    // after a text leaf is walked whole.
    if (related && ToLower(ParameterValue(params, "type=")) != "multipart/alternative" &&
        !plainFound_ && !htmlFound_) {
      if (!node.parts.empty()) Walk(node.parts[0]);
      return;
    }
    for (const MimeFormatStruct& part : node.parts) Walk(part);
    return;
  }
  if (!Contains(type, "text")) return;
  if (Contains(subtype, "plain")) {
    plainText_ = DecodeLeaf(node, false);
    plainFound_ = 1;
  } else if (Contains(subtype, "html")) {
    htmlText_ = DecodeLeaf(node, true);
    htmlFound_ = 1;
  }
}

std::string EmlFileDecoder::DecodeLeaf(const MimeFormatStruct& leaf, bool html) {
  std::string text = leaf.body;
  if (Contains(leaf.transferEncodingValue, "base64")) {
    // 1 and 2 select base64 and quoted-printable decoding. Any other encoding leaves the body as
    // it is.
    text = DecodeMailBody(text, 1);
  } else if (Contains(leaf.transferEncodingValue, "quoted-printable")) {
    text = DecodeMailBody(text, 2);
  }

  std::string type, subtype, params;
  MimeDecodeTool::SplitContentType(leaf.contentTypeValue, type, subtype, params);
  KCodeC code;
  // Either the declared charset or the content test is enough, so JIS without a charset parameter
  // is still converted.
  bool jis = ToLower(ParameterValue(params, "charset=")) == "iso-2022-jp" ||
             code.CheckCode(text.c_str()) == KCodeC::kCodeJis;
  if (jis) {
    text = JisToSjis(text);
    // Only converted HTML gets its meta charset rewritten, while every HTML gets the last line.
    if (html) text = ReplaceMetaCharset(text, "Shift-JIS");
  }
  if (html) text = AddLastLine(text);
  return text;
}
