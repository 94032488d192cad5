// libFuzzer target: the decoders of received text on any bytes —
// MIMEbase64decoding, base64decoding, the JIS and EUC-JP converters and the
// header encoder — each writing into a buffer of exactly its documented
// size, so that AddressSanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "mime/base64.h"
#include "mime/kcode.h"
#include "mime/mime_header.h"

namespace {

std::unique_ptr<char[]> Buffer(size_t size) { return std::unique_ptr<char[]>(new char[size]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const char* text = input.c_str();  // up to the first NUL, as the C forms read it
  const size_t n = std::strlen(text);

  auto header = Buffer(n + 1);
  MIMEbase64decoding(header.get(), text);
  if (std::strlen(header.get()) > n) __builtin_trap();

  auto decoded = Buffer(n + 1);
  long length = base64decoding(decoded.get(), text);
  if (length < 0 || static_cast<size_t>(length) > n) __builtin_trap();

  auto words = Buffer(3 * n + 100);
  base64encoding(words.get(), text);

  KCodeC code;
  code.CheckCode(text);
  auto small = Buffer(n + 1);
  code.jis7tosj(small.get(), text);
  code.jis7touj(small.get(), text);
  code.ujtosj(small.get(), text);
  auto twice = Buffer(2 * n + 1);
  code.sjtouj(twice.get(), text);
  auto thrice = Buffer(3 * n + 1);
  code.ujtojis7(thrice.get(), text, size & 1);
  auto fourfold = Buffer(4 * n + 1);
  code.sjtojis7(fourfold.get(), text, size & 2);

  // The whole-string forms see the bytes after a NUL too.
  std::string sjis = JisToSjis(input);
  std::string back = SjisToJis(sjis, 0);
  std::string encoded = EncodeHeaderValue(text);
  DecodeHeaderWords(encoded);
  DecodeHeaderWords(input);
  return 0;
}
