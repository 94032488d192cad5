#include "mime/eml_file_encoder.h"

#include "mime/kcode.h"
#include "mime/mime_header.h"

void EmlFileEncoder::SetEmlSubject(std::string subject) { subject_ = std::move(subject); }

void EmlFileEncoder::SetEmlPlainTextBody(std::string text) { SetPlainText(std::move(text)); }

void EmlFileEncoder::SetEmlHtmlTextBody(std::string html) { SetHtmlText(std::move(html)); }

void EmlFileEncoder::EmlInit() { subject_.clear(); }

int EmlFileEncoder::EmlEncode(std::string& out) {
  // One encoded word per run of Japanese (no 30-byte segments here); ASCII
  // between the runs stays readable.
  std::string subject = EncodeHeaderWords(SjisToJis(subject_, 0));
  if (!Encode()) return 0;
  std::string type, subtype, params;
  GetContentTypeString(type, subtype, params);
  out = "Subject: " + subject + "\r\nContent-Type: " + type + "/" + subtype + params + "\r\n\r\n" +
        GetMailBodyString();
  return 1;
}
