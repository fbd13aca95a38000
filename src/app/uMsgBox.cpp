/*
 * Shows a modal message box for a dialog kind and a set of buttons, and returns an mr result.
 * kButtons alone decides which buttons are created, their captions, the default button and how the
 * clicked button maps back to a result. Each dialog is logged before it is shown.
 */
#include "uMsgBox.h"

#include "uApplication.h"

#include "uLang.h"
#include "uLog.h"
#include "uSettings.h"

#include <QPushButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

const char *KindName(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "mtWarning";
    case mtError: return "mtError";
    case mtInformation: return "mtInformation";
    case mtConfirmation: return "mtConfirmation";
    case mtCustom: return "mtCustom";
  }
  return "mtCustom";
}

QMessageBox::Icon KindIcon(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

QString KindCaption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return MsgText(msg::kWarning);
    case mtError: return MsgText(msg::kError);
    case mtInformation: return MsgText(msg::kInformation);
    case mtConfirmation: return MsgText(msg::kConfirmation);
    case mtCustom: break;
  }
  // A custom box carries the program's title as its caption.
  return QString::fromLatin1(kAppTitle);
}

// Result is what ShowMsg returns when this button closes the box.
struct TButtonPlace {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Standard;
  int TextId;  // -1: the toolkit's own text
  int Result;
};

// The table's order sets the order the buttons are added in and the default: with Yes, No and
// Cancel, Yes is the default; with OK and Cancel, OK is.
const TButtonPlace kButtons[] = {
    {mbYes, QMessageBox::Yes, msg::kYes, mrYes},
    {mbNo, QMessageBox::No, msg::kNo, mrNo},
    {mbOK, QMessageBox::Ok, -1, mrOk},
    {mbCancel, QMessageBox::Cancel, msg::kCancel, mrCancel},
};

void AddButtons(QMessageBox &box, TMsgDlgButtons buttons) {
  // An empty set still gets an OK button, so the box can be closed.
  if (!buttons) buttons = mbOK;
  for (const TButtonPlace &place : kButtons) {
    if (!buttons.testFlag(place.Button)) continue;
    QPushButton *button = box.addButton(place.Standard);
    if (place.TextId >= 0) button->setText(MsgText(place.TextId));
  }
  // As in the platform's own message dialogs, the first button is the default.
  for (const TButtonPlace &place : kButtons)
    if (buttons.testFlag(place.Button)) {
      box.setDefaultButton(place.Standard);
      break;
    }
}

int ResultOf(int standardButton) {
  for (const TButtonPlace &place : kButtons)
    if (place.Standard == standardButton) return place.Result;
  // Any value of exec not in the table gives mrNone.
  return mrNone;
}

void CentreOnScreen(QMessageBox &box) {
  // Sized first, so the frame has its final size before it is centred.
  box.adjustSize();
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = box.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  box.move(frame.topLeft());
}

}  // namespace

QString DialogText(const QString &text) {
  QString plain = text;
  return plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

int ShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  // Returns before logging, so no DIALOG line is written while the program ends.
  if (EndRequested()) return mrCancel;  // the program is ending: nobody to ask
  QString logged = text;
  // CR LF pairs become " | ", so the message stays on one log line.
  logged.replace(QLatin1String("\r\n"), QLatin1String(" | "));
  LogFmt(QStringLiteral("DIALOG %s: %s"), {KindName(kind), logged});

  QMessageBox box(KindIcon(kind), KindCaption(kind), DialogText(text));
  // Texts carry file names and error messages: never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // The accelerators (&Ano, &Ne, Zruši&t) are underlined from the start: the
  // widget styles used here draw mnemonics without waiting for the Alt key.
  AddButtons(box, buttons);
  CentreOnScreen(box);
  return ResultOf(box.exec());
}
