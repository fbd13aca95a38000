#pragma once

// The page organizer: command tiles above the thumbnail grid. It owns the
// editor's one page list and one settings object, and performs the
// document-level services the viewer asks for (open, save, save as,
// protection, printing, signing, showing the organizer itself).

#include "uContentChoices.h"
#include "uContentFrame.h"
#include "uExportForm.h"
#include "uPageList.h"
#include "uPrintJob.h"
#include "uQpdf.h"
#include "uSecurityForm.h"
#include "uSettings.h"
#include "uTiles.h"
#include "uUpdate.h"
#include "uWaitCursor.h"

#include <QDialog>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QAction;
class QStackedLayout;
class QTimer;
class TPageGrid;
class TPdfDocument;
struct TCommandLine;
struct TSignChoice;

// Where a visible certificate signature goes: a page of the list, a
// rectangle in points on that page, and the page's rotation in degrees.
struct TSignPlace {
  int PageIndex = 0;
  QRectF Rect;
  int Rotation = 0;
};

// The organizer's services as the viewer calls them.
struct TViewerHandlers {
  std::function<void(int currentPage)> OnPrint;
  std::function<void()> OnSecurity;
  std::function<void()> OnSave;
  std::function<void()> OnSaveAs;
  std::function<void()> OnEdit;
  // Opens the file, or with an empty path asks for files; true when
  // something was chosen.
  std::function<bool(const QString &path)> OnOpen;
  std::function<void(const TSignPlace &place, const TSignChoice &choice)> OnSign;
};

// What the organizer needs of the viewer window.
class TOrganizerViewer {
public:
  virtual ~TOrganizerViewer() = default;
  // Takes the shared list, the settings and the handlers and shows the list
  // from its first page.
  virtual void AttachOrganizer(TPageList *pages, TSettings *settings, const TViewerHandlers &handlers) = 0;
  // Shows the page at a list index.
  virtual void GoToPage(int index) = 0;
  // Opens a file the organizer wrote (a signed copy) in place of the list;
  // false when the viewer leaves that to the organizer.
  virtual bool ViewerOpenFile(const QString &fileName) {
    (void)fileName;
    return false;
  }
};

// The one source file the list shows unchanged (each of its pages once, in
// order, not turned), or empty.
QString UnchangedSource(const TPageList &pages);

class TPagesForm : public QDialog {
  Q_OBJECT
public:
  // Dialog routes, replaceable (tests answer them without a modal loop;
  // later windows plug in their own dialogs).
  using TAskOpen = std::function<QStringList(const QString &title, const QString &filter)>;
  using TAskSave = std::function<QString(const QString &title, const QString &proposed)>;
  using TAskInsertPosition = std::function<bool(int pageCount, int defaultPosition, int &position)>;
  // Opens a file for the list; may replace path by a decrypted copy (and
  // then tells how the file was protected); null when the user cancelled.
  using TOpener = std::function<std::unique_ptr<TPdfDocument>(QString &path, TPdfProtection &protection)>;
  using TAskSecurity = std::function<bool(TSecurityChoice &choice)>;
  // The print dialog: the pages to print, the options and the printer.
  using TAskPrint = std::function<bool(int currentPage, TPrintOptions &options, QString &printer)>;
  // The sign window (ChooseSignature) and the refusal of signed documents
  // (CheckAlreadySigned).
  using TAskSignature = std::function<bool(bool showPlacement, bool pagesSelected, TSignChoice &choice)>;
  using TCheckSigned = std::function<bool(const QStringList &files)>;
  // Whether to open the download page of a newer version.
  using TAskDownload = std::function<bool(const QString &version)>;
  // The content dialogs, given whether pages are selected and the page they
  // preview.
  using TAskText = std::function<bool(bool pagesSelected, const TPreviewPage &page, TTextChoice &choice)>;
  using TAskStamp = std::function<bool(bool pagesSelected, const TPreviewPage &page, TStampChoice &choice)>;
  using TAskWatermark = std::function<bool(bool pagesSelected, const TPreviewPage &page, TWatermarkChoice &choice)>;
  using TAskHeaderFooter = std::function<bool(const TPreviewPage &page, THeaderFooter &options)>;
  using TAskNumbers = std::function<bool(const TPreviewPage &page, TNumberOptions &options)>;
  // Writes a destination PDF from a source PDF (a content operation).
  using TContentWrite = std::function<void(const QString &source, const QString &destination)>;

  explicit TPagesForm(QWidget *parent = nullptr);
  ~TPagesForm() override;

  void AttachViewer(TOrganizerViewer *viewer);
  TViewerHandlers Handlers();
  void UpdateStrings();
  void ProcessCommandLine(const TCommandLine &cmd);
  // Asks the update document in the background (only while CheckForUpdates
  // is on) and polls for the answer every 1,500 ms.
  void StartUpdateCheck();
  void StartUpdateCheck(const TUpdateRequest &request);

  // The common opening routine: files in order, replacing the list or
  // appending (insertAt -1) / inserting before insertAt. Returns how many
  // files were opened; when none opened, the list stays as it was.
  int OpenFiles(const QStringList &files, bool replace, int insertAt = -1);
  // Files dropped on the window: the PDFs are appended, the rest ignored.
  void DropFiles(const QStringList &files);
  void SaveAs(bool onlySelected);
  void Save();
  void Protect();
  // Prints the list; currentPage is the viewer's current list index or -1.
  void Print(int currentPage);
  // The certificate-signature tile: signs the whole list into a new file.
  void SignWithCertificate();
  // The signing flow with the placements of a chosen position (place null)
  // or with the one rectangle dragged in the viewer.
  void SignList(const TSignChoice &choice, const TSignPlace *place);
  // Opens a file (or asks for files) in place of the document; true when
  // something opened.
  bool OpenRequest(const QString &path);
  void ShowOrganizer();
  // Where the open dialog starts: the current document's folder, else the
  // last folder used.
  QString OpenFolder() const;

  void AddPdf();
  void AddImages();
  void RotateSelected();
  void DeleteSelected();
  void SelectAll();
  void ClearSelection();
  void MoveUp();
  void MoveDown();
  int PageUndoCount() const { return static_cast<int>(FUndo.size()); }
  void ExportImages();
  void Split();
  // The content commands: a dialog, then ApplyContentOperation.
  void DoAddText();
  void DoStamp();
  void DoWatermark();
  void DoHeaderFooter();
  void DoNumbering();
  // Assembles the list into a temporary PDF, lets write make a new PDF of
  // it and replaces the list by that file's pages, as one undo step; on an
  // error shows it and leaves the list as it was. True when written.
  bool ApplyContentOperation(const QString &prefix, const TContentWrite &write);
  // Takes back the last change of the pages (a page command or a content
  // command) made since the document was opened (Ctrl+Z); nothing happens
  // when there is none.
  bool CanUndo() const { return !FUndo.isEmpty(); }
  void Undo();
  // The page the content dialogs preview: the first selected page, else the
  // first page, as the reader will see it.
  TPreviewPage PreviewPage() const;
  bool CanMoveUp() const;
  bool CanMoveDown() const;

  TPageList &Pages() { return FPages; }
  TPageGrid *Grid() const { return FGrid; }
  TSettings &Settings() { return FSettings; }
  QString StatusText() const;
  TTile *TileByCaptionId(int id) const;

  TAskOpen AskOpen;
  TAskSave AskSave;
  TAskInsertPosition AskInsertPosition;
  TOpener Opener;
  TAskSecurity AskSecurity;
  TAskPrint AskPrint;
  TAskFolder AskFolder;
  TAskSignature AskSignature;
  TCheckSigned CheckSigned;
  TAskDownload AskDownload;
  TAskText AskText;
  TAskStamp AskStamp;
  TAskWatermark AskWatermark;
  TAskHeaderFooter AskHeaderFooter;
  TAskNumbers AskNumbers;

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  void BuildLayout();
  void BuildTiles();
  TTile *AddTile(QWidget *parent, QRect bounds, int captionId, const char *icon, std::function<void()> action);
  void BuildGrid();
  void UpdateState();
  // Keeps the pages as they were before a change as an undo step.
  void NotePagesChanged();
  void StartUndoSession();
  void LayOutBottom();
  void PageDblClick();
  void UpdateMenu();
  // The user's file that names the document: the document file, else the
  // proposed name, else the file the user opened it from.
  QString DocumentName() const;
  // The document's name with a suffix message and ".pdf", in its folder.
  QString SuffixedName(int suffixId) const;
  // The protection a save from the security dialog puts on: the password
  // chosen there, the document's permissions.
  TPdfProtection ChosenProtection(const TSecurityChoice &choice) const;
  // Asks whether to go on when saving would break the document's signature.
  bool ConfirmSignatureLoss();
  // The list's one file when it still begins with the bytes of the document
  // as opened (nothing changed, or form values appended by the viewer):
  // saving it as it is keeps the document's signatures. Empty otherwise.
  QString SignatureKeepingSource() const;
  // Remembers a file the user chose: recent files and the last folder.
  void NoteUsedFile(const QString &file, bool recent);
  bool IsSourceFile(const QString &path) const;
  // Asks for a target file; a source of the list is refused (message 45)
  // and gives an empty name, like a cancelled dialog.
  QString AskSaveTarget(int titleId, const QString &proposed);
  // Assembles the list (or its selection) and writes it over target with
  // the document's protection; returns the assembled, unprotected file.
  QString AssembleAndWrite(const QString &target, bool onlySelected);
  void SaveSettings();
  QString ImagesToTempPdf(const QStringList &images);
  QString ProposedSignedName() const;
  bool HasDynamicXfaSource() const;
  bool AssembleForSigning(const QString &base, std::optional<TWaitCursor> &wait);
  void SignAndReport(const QString &target, const TSignChoice &choice, const TSignPlace *place);
  void OpenSignedFile(const QString &target);
  void ServerTimerTick();
  void InitContentRoutes();
  // The selected list positions when onlySelected, else none (all pages).
  QList<int> ContentTargets(bool onlySelected) const;

  QWidget *pnlHeader = nullptr;
  QLabel *strAppTitle = nullptr;
  QWidget *pnlTop = nullptr;
  QWidget *pnlContent = nullptr;
  QStackedLayout *FContentStack = nullptr;
  QWidget *pnlEmpty = nullptr;
  QLabel *strEmptyDrag = nullptr;
  QWidget *pnlBottom = nullptr;
  QLabel *txStatus = nullptr;
  TTileList FTiles;
  TTile *FTileBack = nullptr, *FTileAddPdf = nullptr, *FTileAddImages = nullptr, *FTileRotate = nullptr,
        *FTileDelete = nullptr, *FTileSelectAll = nullptr, *FTileClearSelection = nullptr, *FTileAddText = nullptr,
        *FTileSaveSelected = nullptr, *FTileSign = nullptr, *FTileSignCert = nullptr, *FTileExportImages = nullptr,
        *FTileSplit = nullptr, *FTileNumber = nullptr, *FTileHeader = nullptr, *FTileWatermark = nullptr;
  QList<std::pair<TTile *, int>> FTileCaptions;  // tile and its caption message
  TPageList FPages;
  TPageGrid *FGrid = nullptr;
  QMenu *FGridMenu = nullptr;
  QAction *FMiMoveUp = nullptr, *FMiMoveDown = nullptr, *FMiDelete = nullptr;
  TSettings FSettings;
  TOrganizerViewer *FViewer = nullptr;
  // The file the user opened the document from (not a decrypted copy).
  QString FOriginFile;
  // The document carries a digital signature that saving breaks; cleared
  // once the user agreed and the document was saved.
  bool FSigned = false;
  // The pages before each change of this document (oldest first) and as
  // they are now, each with whether the list counted as edited.
  struct TUndoStep {
    TPageSnapshot Pages;
    bool Edited = false;
  };
  QList<TUndoStep> FUndo;
  TUndoStep FUndoBase;
  TUpdateChecker FUpdate;
  QTimer *FServerTimer = nullptr;
};
