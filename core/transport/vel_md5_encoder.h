// MD5 (RFC 1321) as the APOP command writes it (RFC 1939, section 7).
#pragma once

#include <string>

class VelMD5Encoder {
 public:
  // The MD5 digest of `data` as 32 lowercase hexadecimal digits in
  // `digest`: 1, or 0 when the digest could not be made.
  static int Encode(const std::string& data, std::string& digest);
};
