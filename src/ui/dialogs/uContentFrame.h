#pragma once

// The frame shared by the page-content dialogs (text, small image,
// watermark, header and footer, page numbers): header band with the title,
// a content area, a bottom bar with the confirm and Cancel tiles, groups of
// option tiles of which exactly one is active, the nine-position grid, an
// error label, and a preview of what will be written on the current page.

#include "uDialogFrame.h"
#include "uMsgIds.h"
#include "uTextWriter.h"
#include "uTiles.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QCheckBox;
class QLineEdit;

// The page a dialog previews: the page as the reader sees it (rotation
// applied) and where it sits in the document.
struct TPreviewPage {
  QImage Image;                 // null: a white page is drawn
  QSizeF Size{595, 842};        // points, as seen
  int PageIndex = 0;            // 0-based position in the document
  int PageCount = 1;
  QString DocName;              // for the file-name placeholder
};

// One line of text as a page-wide operation places it (TTextLook).
struct TPreviewLine {
  QString Text;
  TStampFont Font = sfSans;
  double Size = 12;              // points
  TStampPosition Position = spBottomCenter;
  double Offset = 0;             // inward from the top or bottom margin
  double Angle = 0;              // degrees, about the page centre
  QColor Color = Qt::black;
  int Alpha = 255;
};

// The previewed page with the lines or the picture drawn where the writing
// operation will put them.
class TContentPreview : public QWidget {
public:
  explicit TContentPreview(QWidget *parent);
  void SetPage(const TPreviewPage &page);
  const TPreviewPage &Page() const { return FPage; }
  void SetLines(const QList<TPreviewLine> &lines);
  // A picture at a position, percent of the page width; a null picture
  // draws nothing.
  void SetPicture(const QImage &picture, TStampPosition position, int percent);
  // The boxes of the lines or of the picture in page points as the reader
  // sees the page (y upward from the lower-left corner), in drawing order;
  // a turned line gives the box around it.
  QList<QRectF> PlacedRects() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QRectF PageArea() const;
  QRectF LineBox(const TPreviewLine &line) const;

  TPreviewPage FPage;
  QList<TPreviewLine> FLines;
  QImage FPicture;
  TStampPosition FPicturePosition = spCenter;
  int FPicturePercent = 25;
};

// Option tiles of which exactly one is shown active.
class TOptionGroup {
public:
  void Add(TTile *tile) { FTiles.push_back(tile); }
  int Index() const { return FIndex; }
  void SetIndex(int index);
  int Count() const { return static_cast<int>(FTiles.size()); }
  TTile *Tile(int index) const { return FTiles.at(index); }
  // Called after a click made another tile active.
  std::function<void(int index)> OnChange;

private:
  std::vector<TTile *> FTiles;
  int FIndex = -1;
};

// The numbering choices of the page-number and header/footer dialogs, and
// where their boxes sit.
struct TNumbering {
  int FontSize = 11;
  int StartAt = 1;
  bool SkipFirst = false;
};
// The numbering fields of an option set (page numbers, header and footer).
template <class TOptions>
TNumbering NumberingOf(const TOptions &options) {
  return {options.FontSize, options.StartAt, options.SkipFirst};
}
template <class TOptions>
void SetNumbering(TOptions &options, const TNumbering &numbering) {
  options.FontSize = numbering.FontSize;
  options.StartAt = numbering.StartAt;
  options.SkipFirst = numbering.SkipFirst;
}
struct TNumberingPlaces {
  QRect SizeLabel, SizeBox, StartLabel, StartBox, Skip;
};

class TContentForm : public QDialog {
public:
  // width and height are the client size of the frame; a preview adds a
  // column on the right.
  TContentForm(QWidget *owner, int width, int height, int titleId, int confirmId, const TPreviewPage *preview,
               int confirmWidth = 140);

  // The confirm tile: closes with OK when Validate agrees.
  void Confirm();
  QWidget *Body() const { return FFrame.Body; }
  QLabel *ErrorLabel() const { return FLbError; }
  QString ErrorText() const;
  TContentPreview *Preview() const { return FPreview; }
  TTile *ConfirmTile() const { return FConfirm; }
  // Tiles of the dialog's body by their caption message, for tests and
  // keyboard-free use.
  TTile *TileByCaption(int messageId) const;

protected:
  virtual bool Validate() = 0;
  // Rebuilds the preview from the current choice.
  virtual void UpdatePreview() {}

  // A field label (15 px) or a hint (13 px, hint colour, word-wrapped).
  // Controls go on the body unless a panel of it is given.
  QLabel *AddLabel(const QRect &bounds, int messageId, QWidget *parent = nullptr);
  QLabel *AddHint(const QRect &bounds, int messageId, int pixelSize = 13);
  // A group of soft option tiles with caption messages, laid out by place.
  TOptionGroup *AddOptions(const QList<int> &messageIds, const std::function<QRect(int index)> &place,
                           int captionPixels, int activeIndex, QWidget *parent = nullptr);
  // The 3 x 3 position grid with its top-left corner at origin.
  TOptionGroup *AddPositionGrid(QPoint origin, TStampPosition active);
  TTile *AddBodyTile(const QRect &bounds, int messageId, std::function<void()> click, QWidget *parent = nullptr);
  // A small box for a whole number.
  QLineEdit *AddNumberBox(const QRect &bounds, int value, QWidget *parent = nullptr);
  // The font-size and first-number boxes and the cover-page check box,
  // filled from last; each change updates the preview.
  void AddNumberingBoxes(const TNumberingPlaces &at, const TNumbering &last, QLineEdit *&size, QLineEdit *&start,
                         QCheckBox *&skip);
  // What the boxes hold; a box without a valid number gives fallback's value.
  static TNumbering ReadNumbering(const QLineEdit *size, const QLineEdit *start, const QCheckBox *skip,
                                  const TNumbering &fallback);
  // The warning for a box without a valid number; empty when both are valid.
  static QString NumberingWarning(const QLineEdit *size, const QLineEdit *start);
  // The error label at a place of the body.
  void PlaceErrorLabel(const QRect &bounds);
  void ShowError(const QString &text);
  void ClearError() { ShowError(QString()); }
  // The characters of a typed text the font cannot show, as the message
  // that says so; empty when the font shows them all.
  static QString UnshowableMessage(const QString &text, TStampFont font);

  TTileList FTiles;

private:
  TDialogFrame FFrame;
  TTile *FConfirm = nullptr;
  QLabel *FLbError = nullptr;
  TContentPreview *FPreview = nullptr;
  std::vector<std::unique_ptr<TOptionGroup>> FGroups;
  QList<std::pair<TTile *, int>> FCaptions;
};

// Width of the preview column a dialog gains when it previews a page.
inline constexpr int kPreviewColumn = 230;

// The new message: "The font cannot show these characters: %s …".
inline constexpr int kMsgFontLacksCharacters = msg::kFontLacksCharacters;

// A whole number from low to high typed in a box (spaces around allowed).
bool ReadWholeNumber(const QString &text, int low, int high, int &value);

// A picture file read upright for a preview; null when it cannot be read.
QImage LoadPreviewPicture(const QString &path);
