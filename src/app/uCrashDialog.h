#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QPushButton;

// The crash dialog shown after a report was written: send the report (the
// user's mail program with the report as the message), show it, continue,
// restart the program, or close it. Texts are catalogue messages 594 to 599.

enum class TCrashChoice { ccSend, ccShow, ccContinue, ccRestart, ccClose };

// Where a report sent by mail goes.
inline constexpr char kCrashReportAddress[] = "podpora@korvane.cz";
// Mail programs and the system's URL handlers refuse very long links; longer
// reports are cut, and the message names the report file to attach instead.
inline constexpr int kCrashMailBodyLimit = 6000;

// The mailto: link for a report: subject with the program, version and the
// error's summary; body with the report file's path and the report's text.
QUrl CrashReportMailUrl(const QString &reportPath, const QString &summary, const QByteArray &report);

// Opens URLs (the mail program); replaceable so tests see what would open.
using TUrlOpener = std::function<bool(const QUrl &url)>;
void SetCrashUrlOpener(TUrlOpener opener);

class TCrashDialog : public QDialog {
public:
  TCrashDialog(const QString &reportPath, const QString &summary, QWidget *parent = nullptr);

  QPushButton *Button(TCrashChoice choice) const;
  // The choice that closed the dialog (continue when closed otherwise).
  TCrashChoice Choice() const { return FChoice; }

private:
  void Choose(TCrashChoice choice);
  void ShowReport();
  void SendReport();

  QString FReportPath;
  QString FSummary;
  QPushButton *FButtons[5] = {};
  TCrashChoice FChoice = TCrashChoice::ccContinue;
};

// Starts the program again with the arguments it was started with.
bool RestartProgram();
