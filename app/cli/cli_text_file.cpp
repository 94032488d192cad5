// Text files named on the command line (mail bodies): UTF-8 or CP932, read
// into Shift-JIS.
#include <cstdio>

#include "cli/cli_command.h"
#include "customers/customer_import.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

int CliReadTextFile(const std::string& sjis_path, std::string* sjis, std::string* error) {
  std::string bytes;
  if (ReadWholeFile(sjis_path.c_str(), &bytes) != 0) {
    *error = "ファイルを読み込めません：" + sjis_path;
    return -1;
  }
  // The same decision as the customer import's, on the whole file.
  const EncodingGuess guess = GuessTextEncoding(bytes);
  bytes.erase(0, Utf8BomLength(bytes));
  if (guess.encoding != IMPORT_ENCODING_UTF8) {
    *sjis = bytes;  // CP932 already: the program's own encoding
    return 0;
  }
  if (SjisFromUtf8Strict(bytes, sjis)) return 0;
  // Name the first character that Shift-JIS cannot hold, with its line.
  int line = 1;
  unsigned code = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = Utf8SequenceLength(bytes, i, &code);
    if (n == 0) n = 1;
    std::string one;
    if (!SjisFromUtf8Strict(bytes.substr(i, n), &one)) break;
    if (bytes[i] == '\n') ++line;
    i += n;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d行目の文字 U+%04X", line, code);
  *error = sjis_path + " の" + buf + " はShift-JISで表せません";
  return -2;
}
