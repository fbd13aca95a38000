/*
 * Connects the document session's callback members to the program's own dialogs, each shown over
 * the owner window, and carries out the print route. The lambdas hold the owner through a
 * QPointer, so once the window is destroyed over.data() yields null and the dialogs open without a
 * parent. They also capture the session's address, so the session must stay where it is for as
 * long as they can be called.
 */
#include "uSessionRoutes.h"

#include "uErrors.h"
#include "uFileDialogs.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPrintForm.h"
#include "uSecurityForm.h"
#include "uSignForm.h"
#include "uWaitCursor.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace {

constexpr int kMsgNoPrinter = msg::kNoPrinterWasFound;
constexpr int kMsgPrintFailed = msg::kPrintingFailed;

}  // namespace

void InstallSessionRoutes(TDocumentSession &session, QWidget *owner) {
  const QPointer<QWidget> over(owner);
  TDocumentSession *const document = &session;
  session.AskOpen = [over, document](const QString &title, const QString &filter) {
    return AskOpenFiles(over.data(), title, filter, document->OpenFolder());
  };
  session.AskSave = [over](const QString &title, const QString &proposed) {
    return AskSaveFile(over.data(), title, MsgText(msg::kPdfDocumentsPdfPdf), proposed);
  };
  session.Opener = [over](QString &path, TPdfProtection &protection) {
    const auto prompt = [over](const QString &fileName, const QString &error, QString &password) {
      return AskPassword(over.data(), fileName, error, password);
    };
    return OpenWithPassword(path, prompt, &protection);
  };
  session.AskSecurity = [over](TSecurityChoice &choice) { return AskSecurity(over.data(), choice); };
  // The print route hands its dialog callback to PrintSessionPages, so the same steps run whether
  // or not the caller supplies its own dialog.
  session.PrintPages = [over, document](int currentPage) {
    return PrintSessionPages(*document, currentPage, [over, document](int current, TPrintOptions &options,
                                                                      QString &printer) {
      return ShowPrintDialog(over.data(), document->Pages(), current, options, printer);
    });
  };
  session.AskSignature = [over](bool showPlacement, bool pagesSelected, TSignChoice &choice) {
    return ChooseSignature(over.data(), showPlacement, pagesSelected, choice);
  };
  session.CheckSigned = [over](const QStringList &files) { return CheckAlreadySigned(over.data(), files); };
  session.AskMsg = [](const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    return OrgShowMsg(text, kind, buttons);
  };
  // Override cursors stack, so each ShowBusy(true) must be matched by exactly one ShowBusy(false).
  session.ShowBusy = [](bool busy) {
    if (busy)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QGuiApplication::restoreOverrideCursor();
  };
}

// The steps run in order. A missing dialog callback counts as a cancel. With no installed printer
// the user is warned before any dialog opens. Declining the dialog is a cancel, not a failure.
TDocResult PrintSessionPages(TDocumentSession &session, int currentPage, const TAskPrint &askPrint) {
  if (!askPrint) return TDocResult::Cancelled();
  if (InstalledPrinters().isEmpty()) {
    OrgShowMsg(MsgText(kMsgNoPrinter), mtWarning);
    return TDocResult::Fail(MsgText(kMsgNoPrinter));
  }
  TPrintOptions options;
  QString printer;
  if (!askPrint(currentPage, options, printer)) return TDocResult::Cancelled();
  // The vector flag always comes from the saved settings and overrides whatever the dialog left in
  // options.
  options.Vector = session.Settings().VectorPrint();
  try {
    // The wait cursor lives inside the try block, so it is restored before the catch shows the
    // error box.
    TWaitCursor wait;
    PrintList(session.Pages(), MsgText(msg::kKorvanePdfEditor), options, printer);
  } catch (const EKorvaneError &e) {
    OrgShowMsg(Format(MsgText(kMsgPrintFailed), {e.Message()}), mtError);
    return TDocResult::Fail(e.Message());
  }
  // printer is the dialog's choice. It may be empty, in which case PrintList used the default
  // printer.
  return TDocResult::Done(printer);
}
