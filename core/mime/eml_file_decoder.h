// Reading the subject, the plain text and the HTML of any Internet message
// text (an .eml file), in Shift-JIS.
#pragma once

#include <string>

#include "mime/mime_decode.h"

class EmlFileDecoder {
 public:
  EmlFileDecoder() = default;
  virtual ~EmlFileDecoder() = default;

  // Resets and parses `text`: 0 when the message is irregular (see
  // MimeDecodeTool::MimeDecode; nothing is extracted), else 1, also when it
  // has no text part (the texts are then empty).
  //
  // The subject is the first Subject field decoded, one leading blank
  // removed. The bodies come from the text leaves, walked in order; a later
  // leaf of the same kind (plain or HTML) replaces an earlier one. Of a
  // multipart/related whose type= is not multipart/alternative only the
  // root (first) part is read, as long as no text was found before it. Each
  // text is freed of its transfer encoding and converted from JIS when its
  // charset is iso-2022-jp or it reads as JIS; converted HTML gets its meta
  // charset set to Shift-JIS, and every HTML gets the line
  // "<DIV>&nbsp;</DIV>\r\n" before its last </BODY> unless it is there.
  int EmlDecode(std::string text);

  std::string GetSubject() { return subject_; }
  std::string GetPlainText() { return plainText_; }
  std::string GetHtmlText() { return htmlText_; }

 protected:
  void init();

 private:
  void Walk(const MimeFormatStruct& node);
  std::string DecodeLeaf(const MimeFormatStruct& leaf, bool html);

  std::string plainText_;
  std::string htmlText_;
  std::string subject_;
  int plainFound_ = 0;
  int htmlFound_ = 0;
  MimeFormatStruct message_;
  MimeDecodeTool tool_;
};
