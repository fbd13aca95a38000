/*
 * Supplies the organizer's message texts and message boxes. OrgMsg finds a text by numeric id:
 * through MsgText when the build finds uMsgBox.h, else in the built-in Czech table. OrgCounted
 * picks one of three consecutive ids by count. OrgShowMsg hands each message to the hook when one
 * is set. Without a hook it uses ShowMsg, or a QMessageBox built here that also logs every
 * message.
 */
#include "uOrganizerMsg.h"

#include "uFormat.h"
#include "uLog.h"
#include "uSettings.h"

#include <QHash>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A function-local static: created on first use, shared by every call, empty until a hook is set.
TMessageHook &Hook() {
  static TMessageHook hook;
  return hook;
}

#if !__has_include("uMsgBox.h")
// Czech texts of the organizer's messages, used until the catalogue module
// is part of the program.
const QHash<int, QString> &CzechTexts() {
  // An id missing from this table gives an empty string through value().
  static const QHash<int, QString> texts = {
      {0, QStringLiteral("Korvane PDF Editor")},
      {1, QStringLiteral("Hromadné úpravy")},
      {5, QStringLiteral("Zpět do prohlížeče")},
      {6, QStringLiteral("Dotaz")},
      {7, QStringLiteral("Upozornění")},
      {8, QStringLiteral("Chyba")},
      {9, QStringLiteral("Informace")},
      {10, QStringLiteral("&Ano")},
      {11, QStringLiteral("&Ne")},
      {12, QStringLiteral("Zruši&t")},
      {14, QStringLiteral("Přidat / Vložit PDF")},
      {15, QStringLiteral("Přidat celou fotku / fotky")},
      {16, QStringLiteral("Otočit")},
      {17, QStringLiteral("Smazat")},
      {18, QStringLiteral("Přesunout o stránku výše")},
      {19, QStringLiteral("Přesunout o stránku níže")},
      {20, QStringLiteral("Vybrat vše")},
      {21, QStringLiteral("Zrušit výběr")},
      {24, QStringLiteral("Uložit vybrané")},
      {27, QStringLiteral("Do obrázků")},
      {29, QStringLiteral("Přetáhněte sem PDF")},
      {31, QStringLiteral("Žádný dokument")},
      {32, QStringLiteral("Otevřít PDF")},
      {33, QStringLiteral("Přidat PDF")},
      {34, QStringLiteral("Dokumenty PDF (*.pdf)|*.pdf")},
      {35, QStringLiteral("Opravdu smazat %d vybraných stránek?")},
      {36, QStringLiteral("%d stránka")},
      {37, QStringLiteral("%d stránky")},
      {38, QStringLiteral("%d stránek")},
      {39, QStringLiteral("vybráno %d")},
      {40, QStringLiteral("%s + %d další")},
      {41, QStringLiteral("%s + %d dalších")},
      {42, QStringLiteral("Uložit PDF")},
      {43, QStringLiteral("Uložit vybrané stránky")},
      {44, QStringLiteral(" - upraveno")},
      {45, QStringLiteral("Do tohoto souboru zapsat nelze — právě z něj program čte stránky. Zvolte prosím jiný název.")},
      {46, QStringLiteral("Hotovo. Soubor je uložen:\r\n%s")},
      {47, QStringLiteral("Soubor se nepodařilo uložit.\r\n\r\n%s")},
      {48, QStringLiteral("Přidat obrázky")},
      {49, QStringLiteral("Obrázky (*.jpg; *.png; *.bmp)|*.jpg;*.jpeg;*.png;*.bmp")},
      {153, QStringLiteral("Uložit zabezpečené PDF")},
      {154, QStringLiteral(" - zabezpečeno")},
      {175, QStringLiteral("Vložit text")},
      {234, QStringLiteral("dvojklik na stránku ji otevře k prohlédnutí")},
      {238, QStringLiteral("Vložit podpis certifikátem")},
      {285, QStringLiteral("Vložit obrázek")},
      {293, QStringLiteral("Přidat stránky z PDF")},
      {294, QStringLiteral("Vložené stránky začnou na zadaném čísle. 1 = úplně na začátek, %d = na konec.")},
      {295, QStringLiteral("Vložit jako stránku číslo:")},
      {296, QStringLiteral("Zadejte číslo od 1 do %d.")},
      {413, QStringLiteral("Bez názvu")},
      {462, QStringLiteral("Rozdělit")},
      {478, QStringLiteral("Očíslovat")},
      {490, QStringLiteral("Záhlaví a zápatí")},
      {506, QStringLiteral("Vodoznak")},
  };
  return texts;
}

const char *KindName(TMsgDlgType kind) {
  static const char *const names[] = {"mtWarning", "mtError", "mtInformation", "mtConfirmation", "mtCustom"};
  // Indexed by kind, so the list follows the order of TMsgDlgType's values.
  return names[kind];
}

int StandInShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  // Copied because replace changes the string in place; the log gets one line with each CR LF
  // turned into " | ".
  QString logged = text;
  LogWrite(QStringLiteral("DIALOG %1: %2").arg(QLatin1String(KindName(kind)), logged.replace(QStringLiteral("\r\n"), QStringLiteral(" | "))));
  static const QMessageBox::Icon icons[] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                            QMessageBox::Question, QMessageBox::NoIcon};
  // Caption message ids for the box title, in the same kind order as icons and KindName.
  static const int captions[] = {7, 8, 9, 6, 0};
  QString shown = text;
  QMessageBox box(icons[kind], OrgMsg(captions[kind]), shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  struct TButton {
    TMsgDlgBtn Flag;
    QMessageBox::ButtonRole Role;
    int Caption;
    int Result;
  };
  // Buttons are added in this order when their flag is set. OK has no message id (-1) and shows a
  // literal "OK".
  const TButton all[] = {{mbYes, QMessageBox::YesRole, 10, mrYes},
                         {mbNo, QMessageBox::NoRole, 11, mrNo},
                         {mbOK, QMessageBox::AcceptRole, -1, mrOk},
                         {mbCancel, QMessageBox::RejectRole, 12, mrCancel}};
  QHash<QAbstractButton *, int> results;
  for (const TButton &b : all)
    if (buttons.testFlag(b.Flag))
      results.insert(box.addButton(b.Caption < 0 ? QStringLiteral("OK") : OrgMsg(b.Caption), b.Role), b.Result);
  box.exec();
  // A box left by no listed button returns mrNone.
  return results.value(box.clickedButton(), mrNone);
}
#endif

}  // namespace

#if __has_include("uMsgBox.h")
QString OrgMsg(int id) { return MsgText(id); }
#else
QString OrgMsg(int id) { return CzechTexts().value(id); }
#endif

QString OrgCounted(int firstId, int count) {
  // Form 0 for one, 1 for two to four, 2 otherwise, including zero. With firstId 36, a count of 3
  // uses id 37 and a count of 0 uses id 38.
  const int form = count == 1 ? 0 : (count >= 2 && count <= 4 ? 1 : 2);
  return Format(OrgMsg(firstId + form), {count});
}

// An empty hook brings back the normal message boxes.
void SetOrganizerMessageHook(TMessageHook hook) { Hook() = std::move(hook); }

int OrgShowMsg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  // A set hook receives every message, so a caller can answer without a modal box.
  if (Hook()) return Hook()(text, kind, buttons);
#if __has_include("uMsgBox.h")
  return ShowMsg(text, kind, buttons);
#else
  return StandInShowMsg(text, kind, buttons);
#endif
}
