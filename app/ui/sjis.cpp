#include "sjis.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Code points that Unix input methods and UTF-8 text use where CP932 has a
// character of the same meaning under another code point (the JIS X 0208
// mapping differences); mapped before encoding.
struct Fold {
  char16_t from;
  char16_t to;
};
constexpr Fold kFolds[] = {
    {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
    {0x00A2, 0xFFE0},  // CENT SIGN -> FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN -> FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN -> FULLWIDTH NOT SIGN
};

QString FoldForCp932(const QString& text) {
  QString folded = text;
  for (QChar& c : folded) {
    for (const Fold& f : kFolds) {
      if (c.unicode() == f.from) {
        c = QChar(f.to);
        break;
      }
    }
  }
  return folded;
}

bool EncodeOne(const QString& piece, QByteArray* bytes) {
  QStringEncoder encoder("CP932", QStringConverter::Flag::Stateless);
  *bytes = encoder.encode(piece);
  return encoder.isValid() && !encoder.hasError();
}

}  // namespace

QString FromSjis(const std::string& sjis) {
  QStringDecoder decoder("CP932", QStringConverter::Flag::Stateless);
  return decoder.decode(QByteArrayView(sjis.data(), static_cast<qsizetype>(sjis.size())));
}

bool ToSjisStrict(const QString& text, std::string* out, QString* bad) {
  const QString folded = FoldForCp932(text);
  QByteArray bytes;
  if (EncodeOne(folded, &bytes)) {
    out->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
  }
  if (bad != nullptr) {
    // Find the first character (a surrogate pair counts as one) that fails.
    for (qsizetype i = 0; i < folded.size(); ++i) {
      qsizetype len = folded.at(i).isHighSurrogate() && i + 1 < folded.size() ? 2 : 1;
      QByteArray one;
      if (!EncodeOne(folded.mid(i, len), &one)) {
        *bad = text.mid(i, len);
        break;
      }
      i += len - 1;
    }
  }
  return false;
}

std::string ToSjis(const QString& text) {
  std::string out;
  if (ToSjisStrict(text, &out)) return out;
  QString kept;
  for (qsizetype i = 0; i < text.size(); ++i) {
    qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    std::string one;
    if (ToSjisStrict(text.mid(i, len), &one)) kept += text.mid(i, len);
    i += len - 1;
  }
  ToSjisStrict(kept, &out);
  return out;
}

QString NotSjisMessage(const QString& bad) {
  // The character is named by its code point: the message itself travels as
  // Shift-JIS, which cannot show it.
  const char32_t code = bad.isEmpty() ? 0 : bad.toUcs4().value(0);
  const QString hex = QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, QLatin1Char('0'));
  return QStringLiteral("このソフトで扱えない文字（U+%1）が含まれています。\r\n別の文字に置き換えてください。").arg(hex);
}
