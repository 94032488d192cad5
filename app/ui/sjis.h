// The one place where the desktop converts text between the library's
// Shift-JIS (code page 932) and Qt's QString.
//
// Everything below the widgets is Shift-JIS in std::string; the widgets hold
// QString. Conversion happens once, at the edge, through Qt's "CP932"
// converter (never "SHIFT_JIS": it lacks the vendor rows such as circled
// digits and ㈱).
//
// Text the user typed goes back with ToSjisStrict: a character CP932 cannot
// hold is refused (the caller shows a message and keeps the typing), never
// replaced by '?'. Before the check, the few code points that Unix input
// methods produce for characters CP932 holds under another code point (the
// wave dash U+301C for CP932's 0x8160, the minus sign U+2212 for 0x817C, ...)
// are mapped to CP932's own, so a user who types "〜" is not refused.
#pragma once

#include <QString>
#include <string>

// Shift-JIS bytes to QString; bytes that are no CP932 character become
// U+FFFD (outside data may hold anything).
QString FromSjis(const std::string& sjis);

// QString to Shift-JIS. False when some character has no CP932 form; then
// *bad holds the first such character (when `bad` is given) and *out is left
// unchanged.
bool ToSjisStrict(const QString& text, std::string* out, QString* bad = nullptr);

// For texts the program itself composes from CP932-safe parts (its own
// literals, paths it built): the strict conversion, with any character that
// is not convertible dropped. Never use it for typed text.
std::string ToSjis(const QString& text);

// The message shown when typed text holds a character CP932 cannot hold;
// it names the character by its code point ("U+1F600"), so the message
// survives its own conversion to Shift-JIS.
QString NotSjisMessage(const QString& bad);
