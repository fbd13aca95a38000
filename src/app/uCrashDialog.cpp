/*
 * Builds the crash dialog and the mailto link for a report. Texts come from the reporter's text
 * list, message 594 at index 0, with English fallbacks; button i shows message 595 + i and stands
 * for TCrashChoice value i, so the fallback array, the enum's order and the message ids must stay
 * in step. Show and send keep the dialog open; continue, restart and close record the choice and
 * accept, and the caller reads Choice(). URLs open through a replaceable function kept in a
 * function-local static.
 */
#include "uCrashDialog.h"

#include "uCrashReport.h"
#include "uLang.h"
#include "uLog.h"
#include "uMsgBox.h"
#include "uSettings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The message id at index 0 of CrashReportTexts; CrashText subtracts it to index the list.
constexpr int kFirstCrashText = 594;
constexpr int kCloseMsg = msg::kClose;  // "Close"

TUrlOpener &UrlOpener() {
  // Created on first use and shared by SendReport and SetCrashUrlOpener.
  static TUrlOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  return opener;
}

QString CrashText(int id, const QString &fallback) {
  const QStringList texts = CrashReportTexts();
  const int index = id - kFirstCrashText;
  // A list too short or an empty entry gives the fallback: id 596 is index 2 and is used only when
  // the list holds at least three texts.
  return index < texts.size() && !texts[index].isEmpty() ? texts[index] : fallback;
}

QByteArray ReadReport(const QString &path) {
  QFile file(path);
  // An unreadable report gives an empty text; the dialog still shows and sends it.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QUrl CrashReportMailUrl(const QString &reportPath, const QString &summary, const QByteArray &report) {
  QString body = QStringLiteral("%1\n\n").arg(reportPath) + QString::fromUtf8(report);
  // The path comes first, so a cut at 6000 characters drops the end of the report, not the path; a
  // cut body ends with a newline and an ellipsis.
  if (body.size() > kCrashMailBodyLimit) body = body.left(kCrashMailBodyLimit) + QStringLiteral("\n…");
  // The summary is cut to 200 characters so the subject stays short.
  const QString subject = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(kAppTitle),
                                                          QString::fromLatin1(kAppVersion), summary.left(200));
  // Every reserved character is escaped: a mail program would read '+' as a
  // blank and '&' as the start of the next field.
  const QByteArray link = QByteArray("mailto:") + kCrashReportAddress + "?subject=" +
                          QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
  return QUrl::fromEncoded(link, QUrl::StrictMode);
}

void SetCrashUrlOpener(TUrlOpener opener) {
  // An empty opener restores the default of opening through the desktop services.
  UrlOpener() = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

TCrashDialog::TCrashDialog(const QString &reportPath, const QString &summary, QWidget *parent)
    : QDialog(parent), FReportPath(reportPath), FSummary(summary) {
  setWindowTitle(QString::fromLatin1(kAppTitle));
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
  auto *text = new QLabel(DialogText(CrashText(kFirstCrashText, QStringLiteral("An error occurred in the application."))) +
                          QStringLiteral("\n\n") + summary);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMinimumWidth(440);
  auto *top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(text, 1);
  const QString fallbacks[] = {QStringLiteral("Send report"), QStringLiteral("Show report"),
                               QStringLiteral("Continue"), QStringLiteral("Restart application"),
                               QStringLiteral("Close application")};
  auto *buttons = new QHBoxLayout;
  // For example i = 3 gives message 598, the restart button, and choice ccRestart.
  for (int i = 0; i < 5; ++i) {
    FButtons[i] = new QPushButton(CrashText(kFirstCrashText + 1 + i, fallbacks[i]));
    // No button becomes default on focus, so Enter keeps going to Continue, set just below.
    FButtons[i]->setAutoDefault(false);
    buttons->addWidget(FButtons[i]);
    const auto choice = static_cast<TCrashChoice>(i);
    connect(FButtons[i], &QPushButton::clicked, this, [this, choice] { Choose(choice); });
  }
  Button(TCrashChoice::ccContinue)->setDefault(true);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

// Indexes FButtons by the enum's value, the same order the constructor used.
QPushButton *TCrashDialog::Button(TCrashChoice choice) const { return FButtons[static_cast<int>(choice)]; }

void TCrashDialog::Choose(TCrashChoice choice) {
  switch (choice) {
    case TCrashChoice::ccShow: ShowReport(); return;
    case TCrashChoice::ccSend: SendReport(); return;
    // Continue, restart and close all end the dialog with accept.
    default: FChoice = choice; accept();
  }
}

void TCrashDialog::ShowReport() {
  // A modal viewer over the dialog that reads the report file again each time it opens.
  QDialog viewer(this);
  viewer.setObjectName(QStringLiteral("CrashReportViewer"));
  viewer.setWindowTitle(CrashText(kFirstCrashText + 2, QStringLiteral("Show report")));
  auto *edit = new QPlainTextEdit(QString::fromUtf8(ReadReport(FReportPath)));
  edit->setReadOnly(true);
  edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto *close = new QDialogButtonBox;
  close->addButton(MsgText(kCloseMsg), QDialogButtonBox::RejectRole);
  connect(close, &QDialogButtonBox::rejected, &viewer, &QDialog::reject);
  auto *layout = new QVBoxLayout(&viewer);
  layout->addWidget(edit);
  layout->addWidget(close);
  viewer.resize(720, 480);
  viewer.exec();
}

// The report goes as the text of a new message in the user's mail program;
// when none opens, the report is shown so it can be copied.
void TCrashDialog::SendReport() {
  const QUrl url = CrashReportMailUrl(FReportPath, FSummary, ReadReport(FReportPath));
  const bool opened = UrlOpener()(url);
  LogWrite(opened ? QStringLiteral("Hlaseni o chybe predano postovnimu programu")
                  : QStringLiteral("Postovni program se nepodarilo otevrit"));
  // Without a mail program the report is shown so its text can be copied by hand.
  if (!opened) ShowReport();
}

bool RestartProgram() {
  // The new process runs detached with the same arguments, without the program name; the result
  // only says whether it started.
  return QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}
