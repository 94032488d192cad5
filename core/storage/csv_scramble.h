// The byte substitution of the system's own data files.
//
// Every line of a data file is stored with each byte replaced through one
// fixed permutation of the 256 byte values. 0x00 and 0x0A map to themselves
// and no other byte maps to either, so a scrambled line still ends at its
// 0x0A and a scrambled NUL-terminated string keeps its length. Decoding is
// the exact inverse of encoding.
#pragma once

#include <string>

unsigned char CharEncode(unsigned char c);
unsigned char CharDecode(unsigned char c);
// In place, up to the terminating NUL; a null pointer is ignored.
void StringEncode(char* text);
void StringDecode(char* text);
// In place over every byte of `bytes` (NUL bytes included).
void BytesEncode(std::string* bytes);
void BytesDecode(std::string* bytes);
