/*
 * Wraps iconv for both directions between CP932 and UTF-8. Each public function opens a fresh
 * converter per call through Convert, and the lenient ones ignore its result flag.
 */
#include "platform/text_codec.h"

#include <errno.h>
#include <iconv.h>

namespace {

// Converts with iconv; on an invalid or unconvertible sequence either fails
// (strict) or writes '?' and skips one byte.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out,
             bool strict) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  // Without a converter, lenient mode hands the input back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (strict) return false;
    *out = in;
    return true;
  }
  out->reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[4096];
  bool ok = true;
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out->append(buf, dst - buf);
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the 4096-byte buffer filled. Its converted part was already appended, so
      // the loop goes on with an empty buffer.
      if (errno == E2BIG) continue;
      if (strict) {
        ok = false;
        break;
      }
      out->push_back('?');
      // Skipping one byte and resetting the converter's shift state lets conversion resume after
      // the bad byte. "a" followed by a lone lead byte becomes "a?".
      ++src;
      --src_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

std::string Utf8FromSjis(const std::string& sjis) {
  std::string out;
  Convert("UTF-8", "CP932", sjis, &out, false);
  return out;
}

std::string SjisFromUtf8(const std::string& utf8) {
  std::string out;
  Convert("CP932", "UTF-8", utf8, &out, false);
  return out;
}

bool Utf8FromSjisStrict(const std::string& sjis, std::string* out) {
  return Convert("UTF-8", "CP932", sjis, out, true);
}

bool SjisFromUtf8Strict(const std::string& utf8, std::string* out) {
  return Convert("CP932", "UTF-8", utf8, out, true);
}
