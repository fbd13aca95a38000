#pragma once

#include <QString>
#include <initializer_list>
#include <variant>

// One argument of Format: an integer, a floating-point number or a text.
class TFmtArg {
public:
  TFmtArg(int v) : FValue(static_cast<long long>(v)) {}
  TFmtArg(unsigned v) : FValue(static_cast<long long>(v)) {}
  TFmtArg(long v) : FValue(static_cast<long long>(v)) {}
  TFmtArg(long long v) : FValue(v) {}
  TFmtArg(unsigned long v) : FValue(static_cast<long long>(v)) {}
  TFmtArg(unsigned long long v) : FValue(static_cast<long long>(v)) {}
  TFmtArg(double v) : FValue(v) {}
  TFmtArg(const QString &v) : FValue(v) {}
  TFmtArg(const char *v) : FValue(QString::fromUtf8(v)) {}

  const std::variant<long long, double, QString> &Value() const { return FValue; }

private:
  std::variant<long long, double, QString> FValue;
};

// Formats like the classic Pascal Format routine that the program's texts are
// written for: "%" [index ":"] ["-"] [width] ["." precision] type, with the
// types d, u, x (integers), f, e, g, n, m (floating point), s (text) and "%%".
// Width and precision may be "*" (taken from the arguments). An argument of
// the wrong kind or a missing argument raises EFormatError; surplus arguments
// are ignored.
QString Format(const QString &fmt, std::initializer_list<TFmtArg> args);
