#pragma once

// What the area modes lead to: redaction (areas dragged on the page, taken
// from the text selection or found by the redaction bar's term, black or
// white), whiteout with the text typed over it, text recognised from an area
// or the whole document, and the placement of a certificate signature. The
// areas overlay takes the mouse and draws; these commands act on what it
// hands over.

#include "uAreaCommandsHost.h"
#include "uRedactBarHost.h"
#include "uRedactOptions.h"
#include "uPageGeometry.h"
#include "uSelectionAction.h"

#include <QList>
#include <QObject>
#include <QRect>

#include <functional>

class QWidget;
class TAreasOverlay;
class TDocumentSession;
class TEditCommitter;
class TEditModesControl;
class TPageList;
class TPageNavigator;
class TPageViewHost;
class TPendingEdits;
class TRedactBar;
class TTextSelectionSource;
struct TSignChoice;
struct TSignPlace;

class TAreaCommands : public QObject, public TRedactOptions, private TRedactBarHost {
  Q_OBJECT
public:
  // The window's parts the commands work with; all outlive them.
  struct TParts {
    TPendingEdits &Edits;
    TPageList &Pages;
    TPageNavigator &Nav;
    TEditCommitter &Committer;
    TTextSelectionSource &Selection;
    // The mode's tiles and hint, the pending edits before a service.
    TEditModesControl &Modes;
    // Signs a placed rectangle.
    TDocumentSession &Session;
  };
  // window: the owner of the dialogs; barParent: where the redaction bar sits.
  TAreaCommands(TAreaCommandsHost &host, TPageViewHost &view, const TParts &parts, QWidget *window, QWidget *barParent);

  // Redaction areas over the selected text; nothing without a selection.
  void RedactSelection(bool white);
  // White areas over the selected text, and a new text with it to type over.
  void WhiteoutAndOverwrite();
  // Recognises the text of the whole document into a new version of it.
  void RecognizeDocument();
  // A certificate signature may be placed: a document is open and, unless
  // the user agrees to replace it, not signed yet.
  bool CanSignWithCertificate();
  // The actions over the selected text the commands run: the redactions.
  static QList<TSelectionAction> SelectionActions();
  void RunSelectionAction(TSelectionAction action);

  // The band, the redaction areas and their colour.
  TAreasOverlay *Areas() const { return FAreas; }
  // The redaction mode's bar: the term to mark everywhere, black or white.
  TRedactBar *RedactBar() const { return FRedactBar; }
  void ShowRedactOptions(bool shown) override;
  int RedactOptionsWidth() const override;

  // The dialogs of the area modes; empty ones show the real ones (tests
  // answer them without a modal loop).
  struct TDialogs {
    std::function<bool(TSignChoice &choice)> Signature;
    // The signing of a placed rectangle; empty: the session's.
    std::function<void(const TSignPlace &place, const TSignChoice &choice)> Sign;
    std::function<bool()> AlreadySigned;
    std::function<void(const QString &text)> OcrResult;
  } Dialogs;

private:
  void RecognizeArea(const QRect &band);
  QString RecognizeBand(const QRect &band);
  void PlaceSignature(const TRectF &rect);
  // A signed document loses its signature in a new version; true when the
  // user agrees (or nothing is signed).
  bool AgreeToLoseSignature();

  // The redaction bar's host
  int PageIndex() const override;
  bool RedactWhite() const override;
  void SetAreasWhite(bool white) override;
  void LayOutHint() override;
  void UpdateModeUi() override;
  void ComposeAgain() override;
  void Label(std::function<void()> relabel) override;
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons = mbOK) override;

  TAreaCommandsHost &FHost;
  TPageViewHost &FView;
  TParts FParts;
  QWidget *FWindow;
  TAreasOverlay *FAreas;
  TRedactBar *FRedactBar;
};
