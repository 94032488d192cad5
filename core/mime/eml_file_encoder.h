// Writing an HTML mail (subject, plain text, HTML) as the text of an
// Internet message file (.eml) that other mail software can open. Reading
// and writing the file itself is the caller's.
#pragma once

#include <string>

#include "mime/html_mail_encoder.h"

class EmlFileEncoder : public HtmlMailEncoder {
 public:
  EmlFileEncoder() = default;

  // All texts Shift-JIS. The bodies are stored as SetPlainText / SetHtmlText
  // store them.
  void SetEmlSubject(std::string subject);
  void SetEmlPlainTextBody(std::string text);
  void SetEmlHtmlTextBody(std::string html);

  // 1 and the file text in `out`: a Subject line (encoded words when the
  // subject is not ASCII), the multipart/alternative Content-Type, an empty
  // line and the body. 0 and `out` untouched when either body is empty.
  int EmlEncode(std::string& out);

  // Empties the subject.
  void EmlInit();

 private:
  std::string subject_;
};
