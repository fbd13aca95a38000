#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

// Base of every error the program raises. The message is ready to be shown
// to the user as it stands; ClassName() names the concrete class for the log
// ("CHYBA v %s: %s: %s").
class EKorvaneError : public std::exception {
public:
  explicit EKorvaneError(QString message);
  const QString &Message() const noexcept { return FMessage; }
  // The message in the interface language: the lower layers raise fixed
  // Czech texts, and some also give the catalogue's text for places without
  // a window of their own to translate it (the command line).
  const QString &LocalMessage() const noexcept { return FLocal.isEmpty() ? FMessage : FLocal; }
  void SetLocalMessage(QString text) { FLocal = std::move(text); }
  virtual const char *ClassName() const noexcept { return "EKorvaneError"; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
  QString FLocal;
};

// Declares an error class derived from Base that reports its own class name.
#define KORVANE_DECLARE_ERROR(Name, Base)                                    \
  class Name : public Base {                                                 \
  public:                                                                    \
    using Base::Base;                                                        \
    const char *ClassName() const noexcept override { return #Name; }        \
  };

// A format string that does not match its arguments.
KORVANE_DECLARE_ERROR(EFormatError, EKorvaneError)
// A value that is not acceptable as an argument (an invalid path, say).
KORVANE_DECLARE_ERROR(EArgumentError, EKorvaneError)
// Reading or writing a file failed.
KORVANE_DECLARE_ERROR(EFileError, EKorvaneError)
