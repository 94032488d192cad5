// Taking a received message apart (RFC 2045, RFC 2046): its header fields,
// the MIME headers the system uses, and its body or the tree of its parts.
// The parser is lenient and bounded: any bytes parse, irregular input is
// reported by the result and filled as far as it goes.
#pragma once

#include <string>
#include <vector>

// One header field.
struct MimeHeaderStruct {
  std::string name;   // as written, without the colon
  std::string value;  // everything after the first colon, continuation lines joined
};

// One parsed message or part.
struct MimeFormatStruct {
  std::vector<MimeHeaderStruct> headers;  // all fields in order
  std::string contentTypeName;            // first Content-Type field (empty if none)
  std::string contentTypeValue;
  std::string boundary;  // the multipart boundary (empty unless multipart)
  std::string contentDispositionName;
  std::string contentDispositionValue;
  std::string transferEncodingName;
  std::string transferEncodingValue;
  double mimeVersion = 0;  // integer part of the first MIME-Version value
  std::string body;        // CR LF line ends; empty when isMultipart is 1
  // The parts of a multipart, or the one enclosed message of message/rfc822.
  std::vector<MimeFormatStruct> parts;
  int isMultipart = 0;  // 1 when `parts` holds the content
};

class MimeDecodeTool {
 public:
  // Multiparts and enclosed messages nested deeper than this are not taken
  // apart: the innermost body stays whole and the result is 0.
  static constexpr int kMaxDepth = 32;

  MimeDecodeTool() = default;
  virtual ~MimeDecodeTool() = default;

  // Parses `text` into `out` (cleared first). 1 when everything parsed
  // cleanly; 0 when an irregularity was met (a header line without colon, a
  // multipart without boundary, an unclosed multipart, nesting deeper than
  // kMaxDepth), with `out` filled as far as possible. An enclosed
  // message/rfc822 that is itself irregular (returned mail often carries a
  // truncated original) does not make the enclosing message irregular,
  // except for nesting too deep.
  int MimeDecode(std::string text, MimeFormatStruct& out);

  // All fields of `message` named `name` (any case), in order; `found` is
  // emptied first.
  void GetHeaderInfo(std::string name, std::vector<MimeHeaderStruct>& found,
                     MimeFormatStruct& message);

  // `type` is the text before the first "/" (the whole value when there is
  // none, the others then empty), `subtype` the text from after the "/" up to
  // the first ";", `params` from that ";" on. Nothing is trimmed.
  static void SplitContentType(std::string value, std::string& type, std::string& subtype,
                               std::string& params);

  // Case-insensitive (ASCII) search; the position in `text` or null. An empty
  // pattern matches at the start; a null text or pattern matches nothing.
  static char* stristr(const char* text, const char* pattern);

  // Deep copy of every field, parts included.
  static void CopyMimeFormatStruct(MimeFormatStruct& to, MimeFormatStruct& from);

 protected:
  // Every line break (CR LF, LF CR, a lone CR or a lone LF) becomes CR LF.
  static std::string CrLfConv(const std::string& text);
  // Cuts a CR LF text at its first empty line; see MimeDecode.
  static void SplitHeaderBody(const std::string& text, std::string& header, std::string& body);
  // Unfolds and splits the header into fields; 0 when a line has no colon.
  static int SplitMailHeader(const std::string& header, std::vector<MimeHeaderStruct>& headers);
  // The texts of the parts between the delimiters of `boundary`; 0 (and no
  // parts) when the first delimiter or the close delimiter is missing.
  static int SplitMailBody(const std::string& body, std::vector<std::string>& parts,
                           const std::string& boundary);

 private:
  struct Context {
    bool tooDeep = false;
  };
  int Decode(const std::string& text, MimeFormatStruct& out, int depth, Context& context);
};

// Undoes a transfer encoding: `encoding` 1 Base64, 2 quoted-printable,
// anything else copies. Writes `outLength` bytes to `out`, which must hold
// at least strlen(text) bytes; no terminating NUL is written.
// Base64: every character other than letters, digits, "+", "/" and "=" is
// removed (line breaks included) before decoding. Quoted-printable (RFC 2045,
// section 6.7): soft line breaks "=\r\n" are removed, then "=" and two
// hexadecimal digits give that byte; a "=" with fewer than two characters
// after it ends the output; everything else is copied.
void DecodeMailBody(const char* text, int encoding, char* out, int& outLength);
// The same for a body held as a string (every byte of it); `out` must hold
// at least text.size() bytes.
void DecodeMailBody(const std::string& text, int encoding, char* out, int& outLength);
std::string DecodeMailBody(const std::string& text, int encoding);
