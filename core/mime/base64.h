// Base64 (RFC 2045, section 6.8) in two alphabets: the standard one, and a
// fixed permutation of it that only supplies the random characters of
// multipart boundaries.
#pragma once

#include <string>

// Decodes `base64` into `dst` and returns the number of bytes written; `dst`
// gets a terminating NUL and needs strlen(base64) + 1 bytes. The text is
// taken as padded with "=" to a multiple of four characters; decoding stops
// at the first "="; a character outside the alphabet counts as 0, so callers
// remove line breaks first. A null text decodes to nothing.
long base64decoding(char* dst, const char* base64);

// Base64 with the permuted alphabet: three bytes to four characters, "="
// padding, no line breaks. `src` is NUL-terminated, so a zero byte ends the
// input. The encoder's `dst` needs 4 * ((strlen(src) + 2) / 3) + 1 bytes, the
// decoder's strlen(src) + 1.
void abnbase64encoding(char* dst, const char* src);
long abnbase64decoding(char* dst, const char* src);

// String forms of the standard alphabet.
std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text);
