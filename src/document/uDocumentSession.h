#pragma once

// The editor's open document, apart from the windows that show it: the one
// page list and its page undo, the editor's settings, the protection the
// document came with and whether it carries signatures. It opens, saves,
// protects, prints and signs, and says what happened in a TDocResult.
// Whatever needs the user (file dialogs, passwords, the print and sign
// windows, questions) comes in as a route the window layer gives; unset
// routes answer "cancelled", so the session runs without any window.

#include "uDocumentResult.h"
#include "uMsgBox.h"
#include "uPageList.h"
#include "uProtectChoice.h"
#include "uSettings.h"

#include <QObject>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>

class TPdfDocument;
struct TSignChoice;

// Where a visible certificate signature goes: a page of the list, a
// rectangle in points on that page, and the page's rotation in degrees.
struct TSignPlace {
  int PageIndex = 0;
  QRectF Rect;
  int Rotation = 0;
};

// The one source file the list shows unchanged (each of its pages once, in
// order, not turned), or empty.
QString UnchangedSource(const TPageList &pages);

class TDocumentSession : public QObject {
  Q_OBJECT
public:
  using TAskOpen = std::function<QStringList(const QString &title, const QString &filter)>;
  using TAskSave = std::function<QString(const QString &title, const QString &proposed)>;
  // Opens a file for the list; may replace path by a decrypted copy (and
  // then tells how the file was protected); null when the user cancelled.
  using TOpener = std::function<std::unique_ptr<TPdfDocument>(QString &path, TPdfProtection &protection)>;
  using TAskSecurity = std::function<bool(TSecurityChoice &choice)>;
  // Prints the list (its dialog, the printer, the job); currentPage is the
  // viewer's page or -1.
  using TPrintPages = std::function<TDocResult(int currentPage)>;
  // The sign window and the refusal of already signed documents.
  using TAskSignature = std::function<bool(bool showPlacement, bool pagesSelected, TSignChoice &choice)>;
  using TCheckSigned = std::function<bool(const QStringList &files)>;
  // A message box: its modal result.
  using TAskMsg = std::function<int(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)>;
  // Shows (true) or ends (false) that a long operation runs.
  using TShowBusy = std::function<void(bool busy)>;
  // Writes a destination PDF from a source PDF (a content operation).
  using TContentWrite = std::function<void(const QString &source, const QString &destination)>;

  explicit TDocumentSession(QObject *parent = nullptr);
  ~TDocumentSession() override;

  TPageList &Pages() { return FPages; }
  const TPageList &Pages() const { return FPages; }
  TSettings &Settings() { return FSettings; }
  // The document carries a digital signature that saving breaks; cleared
  // once a save the user agreed to has written it.
  bool Signed() const { return FSigned; }
  // The file whose signatures the document shows: the list's one source
  // file on disk, else empty.
  QString SignatureFile() const;

  // ---- Opening ----
  // Files in order, replacing the list or appending (insertAt -1) /
  // inserting before insertAt. Returns how many opened; when none did, the
  // list stays as it was.
  int OpenFiles(const QStringList &files, bool replace, int insertAt = -1);
  // Puts back a document kept from a run that ended unexpectedly: its page
  // list, the file a save writes (or the name proposed), the file it was
  // opened from, whether that carried signatures and whether the list was
  // edited; the page undo starts here.
  struct TRecovered {
    TPageSnapshot Pages;
    QString DocFile, ProposedFile, OriginFile;
    bool Signed = false;
    bool Edited = true;
  };
  void Recover(const TRecovered &document);
  // The file the user opened the document from (not a decrypted copy).
  const QString &OriginFile() const { return FOriginFile; }
  // Opens a file (or asks for files) in place of the document.
  TDocResult OpenRequest(const QString &path);
  // Leaves no document open (the caller has asked about unsaved changes).
  void CloseDocument();
  // Pictures as a new PDF in the process temporary folder.
  QString ImagesToTempPdf(const QStringList &images);

  // ---- Saving ----
  // Writes the list over its document file.
  TDocResult Save();
  // Asks for a target and writes the list (or its selection) there.
  TDocResult SaveAs(bool onlySelected);
  // Asks for a protection and a target and writes a protected copy.
  TDocResult Protect();
  TDocResult Print(int currentPage);
  // The sign window, then the signing flow into a new file.
  TDocResult Sign();
  // Signs into a new file with the placements of a chosen position (place
  // null) or the one rectangle dragged in the viewer; the signed file is
  // then the document.
  TDocResult Sign(const TSignChoice &choice, const TSignPlace *place);

  // ---- Content and page undo ----
  // Assembles the list into a temporary PDF, lets write make a new PDF of
  // it and replaces the list by that file's pages, as one undo step; on an
  // error the list stays as it was.
  TDocResult ApplyContentOperation(const QString &prefix, const TContentWrite &write);
  // Keeps the pages as they were before a change made directly on the list
  // as an undo step.
  void NotePagesChanged();
  // What was changed before no longer has an undo step here.
  void StartUndoSession();
  bool CanUndo() const { return !FUndo.isEmpty(); }
  int PageUndoCount() const { return static_cast<int>(FUndo.size()); }
  // Takes back the last change of the pages (a page command or a content
  // command); nothing happens when there is none.
  void Undo();

  // ---- Names ----
  // The user's file that names the document: the document file, else the
  // proposed name, else the file the user opened it from.
  QString DocumentName() const;
  // The document's name with a suffix message and ".pdf", in its folder.
  QString SuffixedName(int suffixId) const;
  // Where the open dialog starts: the current document's folder, else the
  // last folder used.
  QString OpenFolder() const;
  // Remembers a file the user chose: recent files and the last folder.
  void NoteUsedFile(const QString &file, bool recent);
  void SaveSettings();

  TAskOpen AskOpen;
  TAskSave AskSave;
  TOpener Opener;
  TAskSecurity AskSecurity;
  TPrintPages PrintPages;
  TAskSignature AskSignature;
  TCheckSigned CheckSigned;
  TAskMsg AskMsg;
  TShowBusy ShowBusy;

signals:
  // Another document is open (replace); documentFile names it.
  void DocumentReplaced(const QString &documentFile);
  // The session changed the pages; newFiles: they are read from other or
  // rewritten files, so what was rendered of them is stale.
  void PagesChanged(bool newFiles);
  // The list's edited state changed.
  void DirtyChanged(bool dirty);

private:
  class TBusy;
  struct TUndoStep {
    TPageSnapshot Pages;
    bool Edited = false;
  };

  int Ask(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK);
  // No document: no pages, names, protection or signatures.
  void ForgetDocument();
  void ReportChange(bool newFiles);
  void ReportDirty();
  bool ConfirmSignatureLoss();
  // The list's one file when it still begins with the bytes of the document
  // as opened (nothing changed, or form values appended by the viewer):
  // saving it as it is keeps the document's signatures. Empty otherwise.
  QString SignatureKeepingSource() const;
  bool IsSourceFile(const QString &path) const;
  // Asks for a target file; a source of the list is refused and gives an
  // empty name, like a cancelled dialog.
  QString AskSaveTarget(int titleId, const QString &proposed);
  // Assembles the list (or its selection) and writes it over target with
  // the document's protection; returns the assembled, unprotected file.
  QString AssembleAndWrite(const QString &target, bool onlySelected);
  TPdfProtection ChosenProtection(const TSecurityChoice &choice) const;
  void WriteProtected(const QString &target, const TSecurityChoice &choice, const TPdfProtection &chosen);
  QString ProposedSignedName() const;
  bool HasDynamicXfaSource() const;
  bool AssembleForSigning(const QString &base, TBusy &busy);
  TDocResult SignAndReport(const QString &target, const TSignChoice &choice, const TSignPlace *place);

  TPageList FPages;
  TSettings FSettings;
  // The file the user opened the document from (not a decrypted copy).
  QString FOriginFile;
  bool FSigned = false;
  bool FReportedEdited = false;
  // The pages before each change of this document (oldest first) and as
  // they are now, each with whether the list counted as edited.
  QList<TUndoStep> FUndo;
  TUndoStep FUndoBase;
};
