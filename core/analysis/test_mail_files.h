// Test helpers: the fixture mails under testdata/ and the form in which a
// POP3 server hands a mail over. Used only by the tests and the benchmark.
#pragma once

#include <string>

#include "platform/file_system.h"

// The folder of the fixture mails, beside this header.
inline std::string TestMailDirectory() {
  std::string here = __FILE__;
  size_t slash = here.rfind('/');
  return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/testdata";
}

// The bytes of testdata/<relative>, or empty when it cannot be read.
inline std::string ReadTestMail(const std::string& relative) {
  std::string text;
  if (ReadWholeFile((TestMailDirectory() + "/" + relative).c_str(), &text) != 0) text.clear();
  return text;
}

// What RETR returns (RFC 1939 section 3): CR LF line ends, a leading "." of
// a line doubled, and the terminating "." line.
inline std::string ToPopText(const std::string& mail) {
  std::string out;
  out.reserve(mail.size() + mail.size() / 16 + 8);
  bool line_start = true;
  for (size_t i = 0; i < mail.size(); ++i) {
    char c = mail[i];
    if (line_start && c == '.') out += '.';
    if (c == '\n' && (i == 0 || mail[i - 1] != '\r')) out += '\r';
    out += c;
    line_start = c == '\n';
  }
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}
