// LenientMail: a received mail taken apart without giving up on damage, for
// reading delivery reports (RFC 3464), feedback reports (RFC 5965) and read
// receipts (RFC 8098) as mail systems really send them.
//
// Unlike MimeDecodeTool, which reports a mail with any irregularity as
// irregular, this reader keeps what it can: a multipart whose closing
// delimiter is missing (a report cut short) ends its last part at the end of
// the text; a message/rfc822 cut inside its header keeps the fields it has;
// a header line without a colon is skipped; a part that does not begin with
// a header field has no header. message/* parts that carry a Base64 or
// quoted-printable transfer encoding (which RFC 2046 forbids but gateways
// write) are decoded before they are read.
//
// Line ends are normalised to LF. Bodies are views into text the object
// owns; they live as long as the LenientMail. Nesting deeper than kMaxDepth
// and parts beyond kMaxEntities are not taken apart (the body stays whole),
// so the work is bounded by (depth x length) of the text. Not copyable.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/header_text.h"

namespace analysis {

struct LenientEntity {
  std::vector<HeaderLine> headers;  // in order, unfolded (RFC 5322: the line breaks removed)
  std::string type;                 // Content-Type type and subtype, lower case, trimmed;
  std::string subtype;              // both empty when there is no Content-Type
  std::string params;               // from the first ";" of the Content-Type on, as written
  std::string transfer_encoding;    // lower case, trimmed
  std::string_view body;            // the body as written (LF line ends); empty when parsed into children
  // The parts of a multipart, or the one enclosed message of message/rfc822,
  // message/global or a message/* part with an enclosed message.
  std::vector<LenientEntity> children;
  bool is_container = false;  // children hold the content
  bool cut_short = false;     // a multipart without its closing delimiter

  // Value of the first field named `name` (any case), or null.
  const std::string* Field(const char* name) const;
  bool Is(const char* type_name, const char* subtype_name) const { return type == type_name && subtype == subtype_name; }
};

class LenientMail {
 public:
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxEntities = 4096;

  explicit LenientMail(const std::string& raw);
  LenientMail(const LenientMail&) = delete;
  LenientMail& operator=(const LenientMail&) = delete;

  const LenientEntity& Root() const { return root_; }

  // The body of a leaf with its transfer encoding (Base64, quoted-printable)
  // undone, LF line ends.
  std::string DecodedBody(const LenientEntity& leaf) const;

  // Reads header fields from the start of `text` up to the first empty line
  // (or the end); returns the position after that empty line. A first line
  // that is not a field ("name:" without blanks in the name) means there is
  // no header: nothing is read and 0 is returned.
  static size_t ReadHeader(std::string_view text, std::vector<HeaderLine>& out);

  // Every field block of `text` (blocks are separated by empty lines), as
  // the body of a message/delivery-status is written (RFC 3464 section 2.1).
  static std::vector<std::vector<HeaderLine>> ReadFieldBlocks(std::string_view text);

 private:
  void Parse(std::string_view text, LenientEntity& out, int depth);
  std::string_view Own(std::string text);

  std::deque<std::string> storage_;  // deque: growing it never moves the texts
  LenientEntity root_;
  size_t entities_ = 0;
};

// Every LF, CR LF and lone CR becomes LF.
std::string ToLfLines(std::string_view text);

}  // namespace analysis
