#pragma once

// Shared pieces of the signing window and sequence tests: a certificate
// authority with signers in the personal store, answered message boxes and
// a driver for modal windows.

#include "TestPki.h"
#include "uMsgBox.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Failure messages show texts as text.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace korvane::test {

struct TShownMessage {
  QString Text;
  TMsgDlgType Kind;
  TMsgDlgButtons Buttons;
};

// Every organizer message box is recorded and answered from Answers in turn
// (mrOk once they run out). Signers' keys are protected by "heslo", which
// the key prompt gives unless a test installs another prompt.
class TSignUiTest : public pki::TSigningTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // A signer issued by Root() whose key file is in the personal store.
  QString AddSigner(const QString &name);
  const pki::TIssued &Root() const { return FRoot; }

  QList<TShownMessage> Messages;
  QList<int> Answers;

private:
  pki::TIssued FRoot = pki::MakeCa(QStringLiteral("Korenova CA"));
};

// Acts on modal windows as they come up: the first handler whose type fits
// the active modal window gets it, each window once.
class TModalDriver {
public:
  TModalDriver();
  ~TModalDriver();
  template <class T>
  void On(std::function<void(T *)> handler) {
    FHandlers.push_back([handler](QWidget *w) {
      T *typed = qobject_cast<T *>(w);
      if (typed) handler(typed);
      return typed != nullptr;
    });
  }
  int Handled() const { return FHandled; }

private:
  void Poll();
  std::vector<std::function<bool(QWidget *)>> FHandlers;
  QList<QPointer<QWidget>> FSeen;
  QTimer FTimer;
  int FHandled = 0;
};

}  // namespace korvane::test
