// The program's message box, driven offscreen: caption and button texts from
// the catalogue, the log line, and the modal result of the pressed button.

#include "uLang.h"
#include "uLog.h"
#include "uMsgBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Drives ShowMsg in this process and checks what its box shows, what it returns and what it logs.
// ShowAndPress arms a 10 ms poll timer before calling ShowMsg; ShowMsg's modal loop runs that
// timer, which waits for the QMessageBox to become the active modal widget, copies its caption,
// text, text format, default button and labels into a TSeenBox, then clicks the button with the
// wanted label. A five-second single-shot closes any modal widget still up, so a wrong label fails
// the test instead of hanging it. LastLogLine then reads back the line the call appended to the
// log. App() builds the one QApplication lazily; its argc and argv are static because Qt keeps
// referring to them for the application's lifetime.
QApplication &App() {
  static int argc = 1;
  static char name[] = "test_msgbox";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// The box as the poll first saw it; TextFormat starts at AutoText, so a box that was never
// captured fails the plain-text check.
struct TSeenBox {
  QString Caption;
  QString Text;
  QStringList Buttons;
  QString Default;
  Qt::TextFormat TextFormat = Qt::AutoText;
};

// Shows the box and, once it is up, records what it shows and presses the
// button labelled pressText. Returns ShowMsg's result.
int ShowAndPress(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, const QString &pressText,
                 TSeenBox &seen) {
  // The QApplication must exist before the timers are made, and ShowMsg's modal loop is what gives
  // them events.
  App();
  bool pressed = false;
  QTimer poll;
  poll.setInterval(10);
  // Runs on every tick until the press; the pressed flag stops later ticks, while the box is
  // closing, from appending its labels a second time.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Between ticks the active modal widget may be null or not a message box; qobject_cast then
    // gives null and the tick does nothing.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || pressed) return;
    seen.Caption = box->windowTitle();
    seen.Text = box->text();
    seen.TextFormat = box->textFormat();
    if (box->defaultButton()) seen.Default = box->defaultButton()->text();
    // Labels are collected before any click, because the click ends the modal loop and closes the
    // box.
    for (QAbstractButton *button : box->buttons()) seen.Buttons << button->text();
    // The match is on the full label, mnemonic ampersand included, so the caller passes "&Ne", not
    // "Ne".
    for (QAbstractButton *button : box->buttons())
      if (button->text() == pressText) {
        pressed = true;
        button->click();
      }
  });
  poll.start();
  QTimer::singleShot(5000, [] {  // never hang the suite
    if (QWidget *w = QApplication::activeModalWidget()) w->close();
  });
  // Blocks until the box closes; both timers fire only inside this call.
  const int result = ShowMsg(text, kind, buttons);
  // When the fallback timer closed the box, pressed stays false and this names the missing label;
  // ShowMsg's result is still returned.
  EXPECT_TRUE(pressed) << "no button " << pressText.toStdString();
  return result;
}

// Walks the log from its end and returns the last non-blank line, trimmed; an unreadable log or
// one of only blank lines gives an empty string.
QString LastLogLine() {
  QFile log(LogPath());
  if (!log.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> lines = log.readAll().split('\n');
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!it->trimmed().isEmpty()) return QString::fromUtf8(it->trimmed());
  return {};
}

}  // namespace

TEST(MsgBox, CzechConfirmationAsksWithAnoAndNe) {
  // The language is set before the box is built, so the caption and button labels come from the
  // Czech catalogue.
  SetLanguage(TLanguage::lgCS);
  TSeenBox seen;
  // CRLF pairs and a markup-looking file name test how the text is converted and which format it
  // is shown in.
  const int result = ShowAndPress(QStringLiteral("Uložit provedené změny?\r\n\r\nSoubor <b>a.pdf</b>"), mtConfirmation,
                                  mbYes | mbNo, QStringLiteral("&Ne"), seen);
  EXPECT_EQ(result, mrNo);
  // Pins the numeric value of mrNo as well as the name.
  EXPECT_EQ(result, 7);
  EXPECT_EQ(seen.Caption, QStringLiteral("Dotaz"));
  EXPECT_EQ(seen.Buttons.size(), 2);
  EXPECT_TRUE(seen.Buttons.contains(QStringLiteral("&Ano")));
  EXPECT_TRUE(seen.Buttons.contains(QStringLiteral("&Ne")));
  EXPECT_EQ(seen.Default, QStringLiteral("&Ano"));
  // Shown as plain text with plain line feeds: a file name is never markup.
  EXPECT_EQ(seen.Text, QStringLiteral("Uložit provedené změny?\n\nSoubor <b>a.pdf</b>"));
  EXPECT_EQ(seen.TextFormat, Qt::PlainText);

  const QString line = LastLogLine();
  // The log joins the text's lines with " | ", so the empty line between the two CRLF pairs
  // becomes an empty field: "a\r\n\r\nb" logs as "a |  | b".
  EXPECT_TRUE(line.endsWith(QStringLiteral("  DIALOG mtConfirmation: Uložit provedené změny? |  | Soubor <b>a.pdf</b>")))
      << line.toStdString();
}

TEST(MsgBox, ButtonsReturnTheirModalResults) {
  const struct {
    TLanguage Language;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    const char *Press;
    int Result;
    const char *Caption;
    const char *KindName;
  } cases[] = {
      {TLanguage::lgCS, mtConfirmation, mbYes | mbNo | mbCancel, "&Ano", mrYes, "Dotaz", "mtConfirmation"},
      {TLanguage::lgCS, mtWarning, mbYes | mbNo | mbCancel, "Zruši&t", mrCancel, "Upozornění", "mtWarning"},
      {TLanguage::lgCS, mtError, mbOK, "OK", mrOk, "Chyba", "mtError"},
      {TLanguage::lgSK, mtInformation, mbOK, "OK", mrOk, "Informácia", "mtInformation"},
      {TLanguage::lgPL, mtConfirmation, mbYes | mbNo, "&Tak", mrYes, "Pytanie", "mtConfirmation"},
      {TLanguage::lgEN, mtWarning, mbYes | mbNo | mbCancel, "&Cancel", mrCancel, "Warning", "mtWarning"},
      {TLanguage::lgEN, mtCustom, mbYes | mbNo, "&No", mrNo, "Korvane PDF Editor", "mtCustom"},
  };
  // Each case sets its own language first, so its caption and the label it presses come from that
  // language's catalogue.
  for (const auto &c : cases) {
    SetLanguage(c.Language);
    TSeenBox seen;
    EXPECT_EQ(ShowAndPress(QStringLiteral("a\r\nb"), c.Kind, c.Buttons, QString::fromUtf8(c.Press), seen), c.Result)
        << c.Press;
    EXPECT_EQ(seen.Caption, QString::fromUtf8(c.Caption));
    // Expected count from the flags: Cancel means 3, else No means 2, else 1; every table row with
    // Cancel or No also has the buttons counted below it.
    EXPECT_EQ(seen.Buttons.size(), c.Buttons.testFlag(mbCancel) ? 3 : c.Buttons.testFlag(mbNo) ? 2 : 1);
    // For the mtWarning row the text "a\r\nb" must end the log as "  DIALOG mtWarning: a | b".
    EXPECT_TRUE(LastLogLine().endsWith(QStringLiteral("  DIALOG %1: a | b").arg(QLatin1String(c.KindName))))
        << LastLogLine().toStdString();
  }
}

TEST(MsgBox, NoButtonsMeansOk) {
  SetLanguage(TLanguage::lgCS);
  TSeenBox seen;
  // An empty button set still shows exactly one OK button and returns mrOk when it is pressed.
  EXPECT_EQ(ShowAndPress(QStringLiteral("Hotovo."), mtInformation, {}, QStringLiteral("OK"), seen), mrOk);
  EXPECT_EQ(seen.Buttons, QStringList{QStringLiteral("OK")});
}
