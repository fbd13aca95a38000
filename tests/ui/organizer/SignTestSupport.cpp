/*
 * Sets up the signing UI fixture and drives modal windows. TSignUiTest::SetUp needs a QApplication
 * before the base signing setup runs. It then trusts the test root through the CA store, records
 * and answers every organizer message box, and gives signers' keys their password. TearDown
 * removes the message hook before the base teardown. TModalDriver polls every 10 ms and hands each
 * new modal window to the first handler whose type fits.
 */
#include "SignTestSupport.h"

#include "OrganizerTestSupport.h"
#include "uOrganizerMsg.h"

#include <QApplication>

namespace korvane::test {

using namespace pki;

void TSignUiTest::SetUp() {
  EnsureApp();
  TSigningTest::SetUp();
  WritePem(CaStoreFolder() + QStringLiteral("/root.pem"), {FRoot.Cert.get()});
  SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    Messages.append({text, kind, buttons});
    return Answers.isEmpty() ? int(mrOk) : Answers.takeFirst();
  });
  SetKeyPasswordPrompt([](const QString &, bool, TSecret &password) {
    password.Assign("heslo", 5);
    return true;
  });
}

void TSignUiTest::TearDown() {
  SetOrganizerMessageHook(nullptr);
  TSigningTest::TearDown();
}

QString TSignUiTest::AddSigner(const QString &name) {
  TCertSpec spec;
  spec.CommonName = name;
  spec.Issuer = &FRoot;
  const TIssued signer = MakeCert(spec);
  return AddToStore(name + QStringLiteral(".p12"), signer);
}

TModalDriver::TModalDriver() {
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
  FTimer.start(10);
}

TModalDriver::~TModalDriver() { FTimer.stop(); }

void TModalDriver::Poll() {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal || FSeen.contains(modal)) return;
  FSeen << modal;
  for (const auto &handler : FHandlers)
    if (handler(modal)) {
      ++FHandled;
      return;
    }
}

}  // namespace korvane::test
