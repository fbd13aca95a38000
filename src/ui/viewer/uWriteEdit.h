#pragma once

// Typing text on a page: the in-place rich-text editor laid over the page
// image, and the session around it that opens it for a new text, a new text
// box or an existing box and turns its content into pending text lines (one
// item per formatting run of every displayed line, at its baseline in page
// space) when it is finished.

#include "uEditPlace.h"
#include "uPendingEdits.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QTextEdit>

#include <functional>

class QTextCharFormat;

// ---- Fonts and sizes ----

// "DejaVu Sans", "DejaVu Serif", "Great Vibes".
QString FontFamilyOf(TStampFont font);
// The font kind of a family name (any letter case); unknown names are sans.
TStampFont FontOfFamily(const QString &family);
// Rounds a * b / c to the nearest whole number.
int MulDiv(int a, int b, int c);
// The editor's pixel height for a size in points at page scale (pixels per
// point) on a screen of dpi vertical pixels per inch; the height passes
// through a whole point value at the screen resolution.
int PixelFontHeight(double size, double scale, int dpi);
// The size in points of a pixel height at page scale (12 for no scale).
double PageFontSize(int pixelHeight, double scale);
// The handwritten signature is written at twice the chosen size.
int EffectiveSize(int size, TStampFont font);
// Colour values 0x00BBGGRR.
TColorRef ColorRefOf(const QColor &color);
QColor ColorOfRef(TColorRef color);

// The rich-text editor. A free text stays one line: pasted text loses its
// line breaks when word wrap is off.
class TWriteEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TWriteEdit(QWidget *parent = nullptr);
  bool WordWrap() const { return lineWrapMode() != NoWrap; }
  void SetWordWrap(bool wrap);

signals:
  // Enter without word wrap, or Ctrl+Enter.
  void FinishRequested();
  // Esc: the typing ends, what was typed stays (throwing a whole box away
  // on one key would lose work that Undo cannot bring back).
  void LeaveRequested();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void insertFromMimeData(const QMimeData *source) override;
};

// The text settings of the window.
struct TTextSettings {
  TStampFont WriteFont = sfSans;  // font of the editor now
  TStampFont TextFont = sfSans;   // last font that is not the script
  int Size = 12;
  QColor Color = Qt::black;
  TFontStyles Style;
  Qt::Alignment Align = Qt::AlignLeft;
};

class TTextSession : public QObject {
  Q_OBJECT
public:
  using TPlaceFn = std::function<TEditPlace()>;
  // The editor becomes a hidden child of pageArea.
  TTextSession(QWidget *pageArea, TPendingEdits &edits, const TPageList &pages, TPlaceFn place);

  TTextSettings Settings;
  TWriteEdit *Editor() const { return FEdit; }
  bool Editing() const;
  bool OpenedFromArrow() const { return FFromArrow; }
  void SetOpenedFromArrow(bool value) { FFromArrow = value; }

  // Image-local point / rectangle.
  void StartNewText(QPoint point);
  void StartNewTextBox(const QRect &rect);
  void EditTextBox(int block);
  // The open editor holds a change not yet among the pending edits: a new
  // text that is not blank, or a box whose content changed.
  bool HoldsChange() const;
  // Keeps the editor's content as pending lines; true when the editor was open.
  bool EndTextEdit();
  void CancelTextEdit();
  // Enter: ends the editor; true when a non-empty handwritten signature was
  // just placed (the window then returns to arrow mode).
  bool FinishEditor();
  // Esc: ends the editor keeping its content, in the mode the user is in.
  void LeaveEditor();
  // The lines of the editor's content as pending text items (Block = block + 1).
  QList<TPdfTextItem> EditorToItems(int block) const;
  // Sets the selection's family, height, colour and style from Settings.
  void ApplyFormat();
  void SetAlignment(Qt::Alignment align);
  // Settings from the selection (font, size, colour, style, alignment).
  void SyncFormatControls();
  // Widens (free text) and heightens the editor to its content, within the page image.
  void AutoGrow();

signals:
  // The pending edits or the editor changed: recompose the page.
  void Changed();
  // The user typed into the open editor (the document now holds a change).
  void TextTyped();
  // The format of the selection changed: refresh the option bar.
  void FormatChanged();
  // Enter or Esc ended the editor; signaturePlaced as FinishEditor returns.
  void Finished(bool signaturePlaced);

private:
  void OpenEditor(const QRect &rect, bool wrap, const QString &rtf);
  QTextCharFormat SettingsFormat(const TEditPlace &place) const;
  int EditorPixelHeight(const TEditPlace &place) const;

  QWidget *FArea;
  TPendingEdits &FEdits;
  const TPageList &FPages;
  TPlaceFn FPlace;
  TWriteEdit *FEdit;
  QString FOpenedRtf;  // the editor's rich text right after opening
  bool FFromArrow = false;
  bool FFmtLock = false;
};
