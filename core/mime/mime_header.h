// MIME encoded words (RFC 2047) for Japanese header values: the encoder of
// outgoing values and the decoder of received ones.
#pragma once

#include <string>

// Turns a header value already converted to JIS into encoded words. Outside
// a word, ESC ( B is skipped and other bytes are copied; an escape ESC $ or
// ESC ( (other than ESC ( B) opens a word "=?ISO-2022-JP?B?", and the bytes
// from that escape through the next ESC ( B inclusive (or to the end when
// none follows) are Base64-encoded into it, closed by "?=". A word that is
// followed by more text is followed by CR LF TAB (a folded line). `dst`
// needs 3 * strlen(jisText) + 100 bytes; hostile input that would need more
// (texts made of tiny words) is cut at a word boundary within that size.
void base64encoding(char* dst, const char* jisText);
std::string EncodeHeaderWords(const std::string& jisText);

// The whole outgoing encoding of one header value given in Shift-JIS: a
// value without 8-bit bytes is returned unchanged; otherwise it is converted
// with KCodeC::sjtojis7header (segments of about 30 JIS bytes) and turned
// into words by EncodeHeaderWords, giving lines of at most about 70
// characters folded with CR LF TAB. A null value gives the empty text.
std::string EncodeHeaderValue(const char* sjisValue);

// Decodes the "=?iso-2022-jp?B?...?=" and "=?iso-2022-jp?Q?...?=" words of
// a received header value (charset and encoding letters in any case) and
// converts the whole result from JIS to Shift-JIS. Text between words is
// kept as it is, white space included; words in other charsets stay as
// written. A word without its closing "?=" ends the decoding: the rest of
// the value is copied unchanged. `dst` needs strlen(header) + 1 bytes.
void MIMEbase64decoding(char* dst, const char* header);
inline void MIMEbase64decoding(char* dst, const std::string& header) {
  MIMEbase64decoding(dst, header.c_str());
}
std::string DecodeHeaderWords(const std::string& header);
