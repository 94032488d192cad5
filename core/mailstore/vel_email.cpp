#include "mailstore/vel_email.h"

#include <cstring>
#include <string>

namespace {

// The classification table: the mail domains of the Japanese mobile mail
// services, grouped by terminal type and tested in this order, each group's
// entries in their order. "@x" matches the mail domain x itself, ".x" any
// host below x. Keep every domain here and nowhere else.

// NTT DoCoMo i-mode.
const char* const kImode[] = {
    "@docomo.ne.jp",
};

// EZweb of the former IDO: mailboxes named "ez" plus a region letter below
// ido.ne.jp (user@eza.ido.ne.jp ... user@ezj.ido.ne.jp). ido.ne.jp also
// served ordinary dial-up mail, so the suffix counts only together with
// "@ez" in the address.
const char* const kEzwebIdo = ".ido.ne.jp";
const char* const kEzwebIdoMarker = "@ez";

// au (KDDI) EZweb, its business service, Tu-Ka's EZweb and the au-based
// brands.
const char* const kEzweb[] = {
    "@ezweb.ne.jp",      // au EZweb
    ".ezweb.ne.jp",      // hosts below ezweb.ne.jp
    "@biz.ezweb.ne.jp",  // au EZweb for business
    "@au.com",           // au, present domain
    ".au.com",
    "@biz.au.com",       // au for business, present domain
    ".biz.au.com",
    "@ido.ne.jp",        // IDO cdmaOne
    "@sky.tu-ka.ne.jp",  // Tu-Ka Cellular Tokai (EZweb)
    ".sky.tu-ka.ne.jp",
    "@sky.tkc.ne.jp",    // Tu-Ka Cellular Tokyo (EZweb)
    ".sky.tkc.ne.jp",
    "@sky.tkk.ne.jp",    // Tu-Ka Phone Kansai (EZweb)
    ".sky.tkk.ne.jp",
    "@tu-ka.ne.jp",      // Tu-Ka group
    ".tu-ka.ne.jp",
    "@uqmobile.jp",      // UQ mobile, on the au network
    ".uqmobile.jp",
};

// J-Phone J-Sky: one mail domain per regional J-Phone company, and the
// domain of its successor.
const char* const kJsky[] = {
    "@jp-d.ne.jp",      // J-Phone Tokai
    "@jp-h.ne.jp",      // J-Phone Hokkaido
    "@jp-t.ne.jp",      // J-Phone Tokyo
    "@jp-c.ne.jp",      // J-Phone Chugoku
    "@jp-k.ne.jp",      // J-Phone Kansai
    "@jp-r.ne.jp",      // J-Phone Hokuriku
    "@jp-n.ne.jp",      // J-Phone Tohoku
    "@jp-s.ne.jp",      // J-Phone Shikoku
    "@jp-q.ne.jp",      // J-Phone Kyushu
    "@softbank.ne.jp",  // SoftBank, successor of J-Phone
};

// DDI Pocket P-mail DX (PHS): the domain itself and its regional hosts
// (user@di.pdx.ne.jp).
const char* const kPmailDx[] = {
    "@pdx.ne.jp",
    ".pdx.ne.jp",
};

// ASTEL MOZiO (PHS).
const char* const kMozio[] = {
    "@mozio.ne.jp",
    ".astel.ne.jp",
};

// NTT DoCoMo PHS Paldio.
const char* const kPaldio[] = {
    "@phone.ne.jp",
    ".phone.ne.jp",
    "@pipopa.ne.jp",
};

// The shape of the table is fixed: 1 + 1 + 18 + 10 + 2 + 2 + 3 entries.
static_assert(sizeof(kImode) / sizeof(kImode[0]) == 1, "i-mode entries");
static_assert(sizeof(kEzweb) / sizeof(kEzweb[0]) == 18, "EZweb entries");
static_assert(sizeof(kJsky) / sizeof(kJsky[0]) == 10, "J-Sky entries");
static_assert(sizeof(kPmailDx) / sizeof(kPmailDx[0]) == 2, "P-mail DX entries");
static_assert(sizeof(kMozio) / sizeof(kMozio[0]) == 2, "MOZiO entries");
static_assert(sizeof(kPaldio) / sizeof(kPaldio[0]) == 3, "Paldio entries");

struct Group {
  TermType type;
  const char* const* entries;
  size_t count;
};

template <size_t N>
constexpr Group MakeGroup(TermType type, const char* const (&entries)[N]) {
  return Group{type, entries, N};
}

bool EndsWith(const std::string& text, const char* tail) {
  return CVelEmail::strrcmp(text.c_str(), tail) == 0;
}

}  // namespace

const char* TermTypeDisplayText(int type) {
  static const char* const kTexts[kTermTypeCount] = {
      "通常", "i-mode", "EZ-WEB", "J-Sky", "P-ﾒｰﾙDX", "MOZiO", "ﾊﾟﾙﾃﾞｨｵ",
  };
  if (type < 0 || type >= kTermTypeCount) return "-";
  return kTexts[type];
}

int CVelEmail::strrcmp(const char* text, const char* tail) {
  if (text == nullptr) text = "";
  if (tail == nullptr) tail = "";
  const size_t textLen = std::strlen(text);
  const size_t tailLen = std::strlen(tail);
  if (textLen < tailLen) return -1;
  const unsigned char* a = reinterpret_cast<const unsigned char*>(text) + (textLen - tailLen);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(tail);
  for (size_t i = 0; i < tailLen; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

TermType CVelEmail::GetTermTypeFromMailAddr(const char* address) {
  if (address == nullptr || *address == '\0') return TERM_NORMAL;
  // Lower-case the single-byte letters only: a trail byte of a double-byte
  // character may look like an upper-case letter.
  std::string lower(address);
  for (size_t i = 0; i < lower.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      lower[i] = static_cast<char>(c - 'A' + 'a');
    }
  }

  if (EndsWith(lower, kImode[0])) return TERM_IMODE;
  if (EndsWith(lower, kEzwebIdo) && lower.find(kEzwebIdoMarker) != std::string::npos) {
    return TERM_EZWEB;
  }
  static const Group kGroups[] = {
      MakeGroup(TERM_EZWEB, kEzweb),     MakeGroup(TERM_JSKY, kJsky),
      MakeGroup(TERM_PMAILDX, kPmailDx), MakeGroup(TERM_MOZIO, kMozio),
      MakeGroup(TERM_PALDIO, kPaldio),
  };
  for (const Group& g : kGroups) {
    for (size_t i = 0; i < g.count; ++i) {
      if (EndsWith(lower, g.entries[i])) return g.type;
    }
  }
  return TERM_NORMAL;
}
