// Building the multipart/alternative body of an HTML mail (RFC 2046,
// section 5.1.4): a plain-text part and an HTML part, both in the wire
// charset, with a boundary that occurs in neither.
#pragma once

#include <string>

// `html` with its first <meta http-equiv=content-type ...> tag (letters in
// any case, no quote between "http-equiv=" and "content-type") replaced by
// "<META content=\"text/html; charset=<charset>\" http-equiv=Content-Type>".
// HTML without such a tag is returned unchanged; no tag is added. A "<meta"
// without its ">" ends the search.
std::string ReplaceMetaCharset(const std::string& html, const std::string& charset);

class HtmlMailEncoder {
 public:
  // Seeds the C library's random generator with the current time.
  HtmlMailEncoder();
  virtual ~HtmlMailEncoder() = default;

  // The texts are Shift-JIS, any line ends. The HTML is stored after
  // HtmlCrLfInsert.
  void SetPlainText(std::string text);
  void SetHtmlText(std::string text);

  // Builds the body and the Content-Type pieces: 1, or 0 with the previous
  // results untouched when either text is empty. A pure-ASCII text goes out
  // as US-ASCII 7bit; any other plain text as iso-2022-jp 7bit and any other
  // HTML as iso-2022-jp quoted-printable, its meta charset rewritten.
  int Encode();
  std::string GetMailBodyString();
  // "multipart", "alternative" and "\r\n\t;boundary=\"<boundary>\"".
  void GetContentTypeString(std::string& type, std::string& subtype, std::string& params);

 protected:
  // "_--_MULTIPART_<yyyymmddhhmmss><ms>_<4 random characters>_MULTIPART_"
  // (47 characters; fewer when a random byte is zero), after seeding the
  // random generator with the current time.
  std::string MakeBoundary();
  std::string ConvertMetaCharset(std::string html, std::string charset);
  // Quoted-printable of the JIS HTML (RFC 2045, section 6.7): lines of at
  // most 76 characters with soft line breaks; ESC and "=" are escaped.
  std::string HtmlMailBodyQEncode(std::string text);
  // CR LF after every <BR> and </DIV> (any case) not followed by a line end.
  std::string HtmlCrLfInsert(std::string html);
  std::string StrAfterCrLfInsert(std::string text, std::string tag);
  void Init();

 private:
  std::string BoundaryWithCurrentSeed();

  std::string plainText_;
  std::string htmlText_;
  std::string contentType_;
  std::string contentSubtype_;
  std::string contentParams_;
  std::string mailBody_;
};
