/*
 * Implements Format as one left-to-right pass: plain characters are copied, "%%" gives "%", and
 * every other "%" is parsed into a TSpec, converted from the next argument and padded. One cursor,
 * FNext, serves "*" widths, explicit indexes and values, so a "*" consumes an argument before the
 * value it sizes. An index also moves the cursor for all later specs. Any mismatch throws
 * EFormatError.
 */
#include "uFormat.h"

#include "uErrors.h"

#include <QLocale>
#include <vector>

namespace {

// Width and Precision are -1 when absent; Type is lower-cased, so "%D" acts as "%d".
struct TSpec {
  bool LeftAlign = false;
  int Width = -1;
  int Precision = -1;
  QChar Type;
};

[[noreturn]] void FormatFailed(const QString &fmt) {
  throw EFormatError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

class TFormatter {
public:
  TFormatter(const QString &fmt, std::initializer_list<TFmtArg> args) : FFmt(fmt), FArgs(args) {}

  QString Run() {
    QString out;
    out.reserve(FFmt.size() + 16);
    for (FPos = 0; FPos < FFmt.size();) {
      const QChar c = FFmt[FPos];
      if (c != u'%') {
        out += c;
        ++FPos;
        continue;
      }
      ++FPos;
      if (FPos < FFmt.size() && FFmt[FPos] == u'%') {
        out += u'%';
        ++FPos;
        continue;
      }
      out += Pad(Convert(ParseSpec()));
    }
    return out;
  }

private:
  // Reads a number or "*" (taken from the arguments); -1 when absent.
  int ReadNumber() {
    if (FPos < FFmt.size() && FFmt[FPos] == u'*') {
      ++FPos;
      const auto *v = std::get_if<long long>(&NextArg().Value());
      if (!v) FormatFailed(FFmt);
      return static_cast<int>(*v);
    }
    int n = -1;
    while (FPos < FFmt.size() && FFmt[FPos].isDigit()) {
      n = (n < 0 ? 0 : n * 10) + FFmt[FPos].digitValue();
      // Caps a literal number at 100000, so a long digit run cannot overflow int.
      if (n > 100000) FormatFailed(FFmt);
      ++FPos;
    }
    return n;
  }

  TSpec ParseSpec() {
    TSpec spec;
    const qsizetype start = FPos;
    int first = ReadNumber();
    // "%2:d" makes argument 2, counted from zero, the next one; a width may still follow, as in
    // "%0:-5s".
    if (FPos < FFmt.size() && FFmt[FPos] == u':') {  // explicit argument index
      if (first < 0 || FPos == start) FormatFailed(FFmt);
      FNext = static_cast<size_t>(first);
      ++FPos;
      first = -1;
    }
    // Without an index the first number already was the width, so "-" is looked for only when none
    // was read: "%-5d" aligns left, while "%5-d" fails because "-" is taken as the type.
    if (first < 0) {
      if (FPos < FFmt.size() && FFmt[FPos] == u'-') {
        spec.LeftAlign = true;
        ++FPos;
      }
      first = ReadNumber();
    }
    spec.Width = first;
    if (FPos < FFmt.size() && FFmt[FPos] == u'.') {
      ++FPos;
      spec.Precision = ReadNumber();
      // A bare "." means precision 0.
      if (spec.Precision < 0) spec.Precision = 0;
    }
    if (FPos >= FFmt.size()) FormatFailed(FFmt);
    spec.Type = FFmt[FPos++].toLower();
    FSpec = spec;
    return spec;
  }

  const TFmtArg &NextArg() {
    if (FNext >= FArgs.size()) FormatFailed(FFmt);
    return FArgs[FNext++];
  }

  QString Convert(const TSpec &spec) {
    const auto &value = NextArg().Value();
    const char type = spec.Type.toLatin1();
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        const auto *v = std::get_if<long long>(&value);
        if (!v) FormatFailed(FFmt);
        QString digits = type == 'x' ? QString::number(static_cast<unsigned long long>(*v), 16).toUpper()
                                     : QString::number(type == 'u' ? static_cast<long long>(static_cast<unsigned>(*v)) : *v);
        if (spec.Precision > 0) {  // minimum digit count
          const bool negative = digits.startsWith(u'-');
          if (negative) digits.remove(0, 1);
          // Zeros go between the sign and the digits: "%.4d" of -42 gives "-0042".
          digits = digits.rightJustified(spec.Precision, u'0');
          if (negative) digits.prepend(u'-');
        }
        return digits;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        const auto *v = std::get_if<double>(&value);
        if (!v) FormatFailed(FFmt);
        return FormatFloat(type, *v, spec.Precision);
      }
      case 's': {
        const auto *v = std::get_if<QString>(&value);
        if (!v) FormatFailed(FFmt);
        // Precision cuts the text: "%.3s" of "abcdef" gives "abc".
        return spec.Precision >= 0 ? v->left(spec.Precision) : *v;
      }
      default:
        FormatFailed(FFmt);
    }
  }

  static QString FormatFloat(char type, double v, int precision) {
    switch (type) {
      case 'f':
        return QString::number(v, 'f', precision < 0 ? 2 : precision);
      case 'e':
        // Precision counts significant digits, one of them before the point: "%.3e" of 1234.5
        // gives "1.23E+03".
        return QString::number(v, 'E', precision < 0 ? 14 : qMax(0, precision - 1));
      case 'g':
        return QString::number(v, 'g', precision < 0 ? 15 : precision);
      case 'n':
      case 'm': {
        QLocale c = QLocale::c();
        // The C locale omits group separators by default; resetting the options turns them on, so
        // "%n" of 1234.5 gives "1,234.50" whatever the user's locale.
        c.setNumberOptions(QLocale::DefaultNumberOptions);
        return c.toString(v, 'f', precision < 0 ? 2 : precision);
      }
    }
    return {};
  }

  QString Pad(const QString &text) const {
    if (FSpec.Width <= text.size()) return text;
    return FSpec.LeftAlign ? text.leftJustified(FSpec.Width) : text.rightJustified(FSpec.Width);
  }

  // Refers to the caller's string, so the formatter must not outlive the Format call that builds
  // it.
  const QString &FFmt;
  std::vector<TFmtArg> FArgs;
  qsizetype FPos = 0;
  size_t FNext = 0;
  TSpec FSpec;
};

}  // namespace

QString Format(const QString &fmt, std::initializer_list<TFmtArg> args) {
  return TFormatter(fmt, args).Run();
}
