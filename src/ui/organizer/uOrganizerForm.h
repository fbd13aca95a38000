#pragma once

// The page organizer: command tiles above the thumbnail grid, a window over
// the editor's document session. The session owns the pages and performs
// the document's operations; the organizer shows the pages, keeps the
// selection and runs the page and content commands. It gives the session
// the window routes (dialogs and message boxes) while it exists.

#include "uContentChoices.h"
#include "uContentFrame.h"
#include "uDocumentSession.h"
#include "uExportForm.h"
#include "uSessionRoutes.h"
#include "uTiles.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QMenu;
class QAction;
class QStackedLayout;
class TPageGrid;

// What the organizer needs of the viewer window.
class TOrganizerViewer {
public:
  virtual ~TOrganizerViewer() = default;
  // Shows the session's document from its first page; showOrganizer brings
  // up the organizer over it.
  virtual void AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) = 0;
  // Shows the page at a list index.
  virtual void GoToPage(int index) = 0;
};

class TOrganizerForm : public QDialog {
  Q_OBJECT
public:
  // Dialog routes, replaceable (tests answer them without a modal loop;
  // later windows plug in their own dialogs). The file, password, security
  // and sign dialogs are the session's routes.
  using TAskInsertPosition = std::function<bool(int pageCount, int defaultPosition, int &position)>;
  // The content dialogs, given whether pages are selected and the page they
  // preview.
  using TAskText = std::function<bool(bool pagesSelected, const TPreviewPage &page, TTextChoice &choice)>;
  using TAskStamp = std::function<bool(bool pagesSelected, const TPreviewPage &page, TStampChoice &choice)>;
  using TAskWatermark = std::function<bool(bool pagesSelected, const TPreviewPage &page, TWatermarkChoice &choice)>;
  using TAskHeaderFooter = std::function<bool(const TPreviewPage &page, THeaderFooter &options)>;
  using TAskNumbers = std::function<bool(const TPreviewPage &page, TNumberOptions &options)>;

  explicit TOrganizerForm(TDocumentSession &session, QWidget *parent = nullptr);
  ~TOrganizerForm() override;

  TDocumentSession &Session() { return FSession; }
  // Hands the viewer the session; a page chosen here is shown there.
  void AttachViewer(TOrganizerViewer *viewer);
  void UpdateStrings();

  // Files dropped on the window: the PDFs are appended, the rest ignored.
  void DropFiles(const QStringList &files);
  // The certificate-signature tile: signs the whole list into a new file,
  // which the session opens; the organizer then closes.
  void SignWithCertificate();
  void ShowOrganizer();

  void AddPdf();
  void AddImages();
  void RotateSelected();
  void DeleteSelected();
  void SelectAll();
  void ClearSelection();
  void MoveUp();
  void MoveDown();
  void ExportImages();
  void Split();
  // The content commands: a dialog, then the session's content operation.
  void DoAddText();
  void DoStamp();
  void DoWatermark();
  void DoHeaderFooter();
  void DoNumbering();
  // Ctrl+Z: the session's page undo.
  void Undo();
  // The page the content dialogs preview: the first selected page, else the
  // first page, as the reader will see it.
  TPreviewPage PreviewPage() const;
  bool CanMoveUp() const;
  bool CanMoveDown() const;

  TPageGrid *Grid() const { return FGrid; }
  QString StatusText() const;
  TTile *TileByCaptionId(int id) const;

  TAskInsertPosition AskInsertPosition;
  TAskPrint AskPrint;
  TAskFolder AskFolder;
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
  void SessionPagesChanged(bool newFiles);
  void LayOutBottom();
  void PageDblClick();
  void UpdateMenu();
  void InitContentRoutes();
  // The selected list positions when onlySelected, else none (all pages).
  QList<int> ContentTargets(bool onlySelected) const;

  TDocumentSession &FSession;
  TPageList &FPages;  // the session's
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
  TPageGrid *FGrid = nullptr;
  QMenu *FGridMenu = nullptr;
  QAction *FMiMoveUp = nullptr, *FMiMoveDown = nullptr, *FMiDelete = nullptr;
  TOrganizerViewer *FViewer = nullptr;
};
