/*
 * Hashes the input with OpenSSL's one-shot EVP_Digest using MD5 and writes each of the 16 bytes as
 * two lowercase hex digits, high nibble first; on failure the output is emptied.
 */
#include "transport/vel_md5_encoder.h"

#include <openssl/evp.h>

int VelMD5Encoder::Encode(const std::string& data, std::string& digest) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), md, &length, EVP_md5(), nullptr) != 1 || length != 16) {
    digest.clear();
    return 0;
  }
  static const char kHex[] = "0123456789abcdef";
  digest.clear();
  for (unsigned int i = 0; i < length; ++i) {
    digest += kHex[md[i] >> 4];
    digest += kHex[md[i] & 15];
  }
  return 1;
}
