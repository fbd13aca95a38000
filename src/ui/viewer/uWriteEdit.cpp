/*
 * Supplies the on-page text editor and the session that places it over the page, keeps the format
 * controls in step with it, and turns its content into positioned text items for the pending
 * edits. Free functions convert between stamp fonts and family names, between page font sizes and
 * screen pixel heights, and between QColor and the packed TColorRef. TTextSession owns one hidden
 * TWriteEdit on the page area. StartNewText, StartNewTextBox and EditTextBox show it; EndTextEdit
 * reads it back into items and a TTextBlock, then hides it. FPlace is asked afresh each time for
 * the page, scale, dpi, rotation and image rectangle. FFmtLock, set through TLock, keeps the
 * editor's change signals from feeding back while the session itself changes the editor.
 */
#include "uWriteEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// ---- Fonts and sizes ---------------------------------------------------------------

QString FontFamilyOf(TStampFont font) {
  // Any font other than serif and script gets the sans family.
  switch (font) {
    case sfSerif: return QStringLiteral("DejaVu Serif");
    case sfScript: return QStringLiteral("Great Vibes");
    default: return QStringLiteral("DejaVu Sans");
  }
}

TStampFont FontOfFamily(const QString &family) {
  // Only serif and script are compared, ignoring case. Every other family, sans included, gives
  // sfSans.
  for (TStampFont font : {sfSerif, sfScript})
    if (family.compare(FontFamilyOf(font), Qt::CaseInsensitive) == 0) return font;
  return sfSans;
}

int MulDiv(int a, int b, int c) {
  // Rounds a·b/c to the nearest integer in double, so the product cannot overflow int. A zero
  // divisor gives -1.
  if (c == 0) return -1;
  return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
}

// The height is rounded to whole points and back. For example, size 11 at scale 1 and 120 dpi: 11
// px → 6.6 → 7 pt → 11.67 → 12 px. At 96 dpi, size 12 and scale 2 give 24 → 18 pt → 24 px.
int PixelFontHeight(double size, double scale, int dpi) {
  // A dpi of zero or less is treated as 96.
  if (dpi <= 0) dpi = 96;
  const int points = MulDiv(std::max(1, static_cast<int>(std::lround(size * scale))), 72, dpi);
  return MulDiv(std::max(1, points), dpi, 72);
}

// Undoes the scale; a scale of zero or less gives 12.
double PageFontSize(int pixelHeight, double scale) { return scale > 0 ? pixelHeight / scale : 12; }

// The script font is drawn at twice the size; SyncFormatControls halves it back.
int EffectiveSize(int size, TStampFont font) { return font == sfScript ? 2 * size : size; }

TColorRef ColorRefOf(const QColor &color) {
  // Red goes in the low byte, then green, then blue. For example, (255, 128, 0) becomes 0x0080FF.
  return static_cast<TColorRef>(color.red()) | static_cast<TColorRef>(color.green()) << 8 |
         static_cast<TColorRef>(color.blue()) << 16;
}

// Reads the three low bytes back; higher bits are ignored and the alpha is opaque.
QColor ColorOfRef(TColorRef color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// ---- The editor ---------------------------------------------------------------------

TWriteEdit::TWriteEdit(QWidget *parent) : QTextEdit(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAcceptRichText(false);  // pasted text takes the format at the cursor
  document()->setDocumentMargin(1);
  // Starts hidden; the session treats visibility as "editing".
  hide();
}

// A wrapped box breaks lines at the widget width; an unwrapped one stays on one line and AutoGrow
// widens it.
void TWriteEdit::SetWordWrap(bool wrap) { setLineWrapMode(wrap ? WidgetWidth : NoWrap); }

void TWriteEdit::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // In an unwrapped box Enter finishes. In a wrapped box only Ctrl+Enter finishes, and plain Enter
  // starts a new paragraph.
  if (enter && (!WordWrap() || event->modifiers().testFlag(Qt::ControlModifier))) {
    emit FinishRequested();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // The session's LeaveEditor still ends the edit and writes it; only the signature report
    // differs.
    emit LeaveRequested();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void TWriteEdit::insertFromMimeData(const QMimeData *source) {
  // Only a single-line box flattens pasted text. Line breaks become spaces and the ends are
  // trimmed, so "a\r\nb\n" is inserted as "a b".
  if (WordWrap() || !source->hasText()) {
    QTextEdit::insertFromMimeData(source);
    return;
  }
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  insertPlainText(source->text().replace(breaks, QStringLiteral(" ")).trimmed());
}

// ---- The session ----------------------------------------------------------------------

namespace {

// Suppresses the session's own reactions while it changes the editor.
class TLock {
public:
  // Restores the earlier value rather than false, so nested locks keep the outer one set.
  explicit TLock(bool &flag) : FFlag(flag), FOld(flag) { FFlag = true; }
  ~TLock() { FFlag = FOld; }

private:
  bool &FFlag;
  bool FOld;
};

TFontStyles StylesOf(const QTextCharFormat &fmt) {
  TFontStyles style;
  // Any weight at or above bold counts as bold.
  if (fmt.fontWeight() >= QFont::Bold) style |= fsBold;
  if (fmt.fontItalic()) style |= fsItalic;
  if (fmt.fontUnderline()) style |= fsUnderline;
  if (fmt.fontStrikeOut()) style |= fsStrikeOut;
  return style;
}

int PixelHeightOf(const QTextCharFormat &fmt, int dpi) {
  const QFont font = fmt.font();
  if (font.pixelSize() > 0) return font.pixelSize();
  // Without a pixel size the point size is converted; for example, 12 pt at 96 dpi gives 16 px.
  return std::max(1, static_cast<int>(std::lround(font.pointSizeF() * dpi / 72)));
}

}  // namespace

TTextSession::TTextSession(QWidget *pageArea, TPendingEdits &edits, const TPageList &pages, TPlaceFn place)
    : QObject(pageArea), FArea(pageArea), FEdits(edits), FPages(pages), FPlace(std::move(place)),
      FEdit(new TWriteEdit(pageArea)) {
  // Typing grows the box and is reported. Changes made under the session's lock do neither.
  connect(FEdit, &QTextEdit::textChanged, this, [this] {
    if (FFmtLock) return;
    AutoGrow();
    emit TextTyped();
  });
  connect(FEdit, &QTextEdit::cursorPositionChanged, this, [this] {
    // Moving the cursor reads its format back into Settings and the controls.
    if (!FFmtLock) SyncFormatControls();
  });
  connect(FEdit, &TWriteEdit::FinishRequested, this, [this] { FinishEditor(); });
  connect(FEdit, &TWriteEdit::LeaveRequested, this, [this] { LeaveEditor(); });
}

bool TTextSession::Editing() const { return !FEdit->isHidden(); }

int TTextSession::EditorPixelHeight(const TEditPlace &place) const {
  // The pixel height for the current Settings size and font, with the script doubling applied.
  return PixelFontHeight(EffectiveSize(Settings.Size, Settings.WriteFont), place.Scale, place.Dpi);
}

QTextCharFormat TTextSession::SettingsFormat(const TEditPlace &place) const {
  QFont font(FontFamilyOf(Settings.WriteFont));
  font.setPixelSize(EditorPixelHeight(place));
  font.setBold(Settings.Style.testFlag(fsBold));
  font.setItalic(Settings.Style.testFlag(fsItalic));
  font.setUnderline(Settings.Style.testFlag(fsUnderline));
  font.setStrikeOut(Settings.Style.testFlag(fsStrikeOut));
  QTextCharFormat fmt;
  fmt.setFont(font);
  fmt.setForeground(Settings.Color);
  return fmt;
}

void TTextSession::OpenEditor(const QRect &rect, bool wrap, const QString &rtf) {
  const TEditPlace place = FPlace();
  {
    // The lock covers the whole setup, so show, setHtml, clear and selectAll fire neither
    // TextTyped nor a format sync; one sync follows at the end. The box is at least 40 by 24
    // pixels.
    TLock lock(FFmtLock);
    FEdit->SetWordWrap(wrap);
    FEdit->setGeometry(rect.x(), rect.y(), std::max(rect.width(), 40), std::max(rect.height(), 24));
    FEdit->show();
    const QTextCharFormat fmt = SettingsFormat(place);
    // A reopened box gets its stored rich text. A new one starts empty, with the Settings format
    // as both default font and current format.
    if (!rtf.isEmpty()) {
      FEdit->setHtml(rtf);
    } else {
      FEdit->clear();
      FEdit->document()->setDefaultFont(fmt.font());
      FEdit->setCurrentCharFormat(fmt);
    }
    // Selecting all makes typing replace the content, and format changes apply to all of it.
    FEdit->selectAll();
    if (rtf.isEmpty()) FEdit->setAlignment(Settings.Align);  // a reopened box keeps its own
    FEdit->raise();
    FEdit->setFocus();
    AutoGrow();
    // Taken after setup, so HoldsChange and EndTextEdit compare against the editor's own rendering
    // of the stored text.
    FOpenedRtf = FEdit->toHtml();
  }
  SyncFormatControls();
}

void TTextSession::StartNewText(QPoint point) {
  // Any open edit is written first.
  EndTextEdit();
  FEdits.EditBlock = -1;
  FEdits.ClearBlockSelection();
  const TEditPlace place = FPlace();
  const int h = EditorPixelHeight(place);
  const int x = point.x() + place.Image.left();
  // Centres the first line on the click. For example, image top 20, click y 100 and height 16 give
  // y 112. The box runs from (x − 2, 110) to (x + 158, 150).
  const int y = place.Image.top() + point.y() - h / 2;
  OpenEditor(QRect(QPoint(x - 2, y - 2), QPoint(x + 158, y + 38)), false, QString());
}

void TTextSession::StartNewTextBox(const QRect &rect) {
  EndTextEdit();
  FEdits.EditBlock = -1;
  FEdits.ClearBlockSelection();
  // The dragged rectangle is in image coordinates. It is moved to area coordinates and grown by 2
  // pixels each side; EndTextEdit takes those 2 pixels off again.
  OpenEditor(rect.normalized().translated(FPlace().Image.topLeft()).adjusted(-2, -2, 2, 2), true, QString());
}

void TTextSession::EditTextBox(int block) {
  EndTextEdit();
  // A block index out of range leaves nothing open, though any previous edit has already been
  // ended.
  if (block < 0 || block >= FEdits.Blocks.size()) return;
  FEdits.EditBlock = block;
  FEdits.SelBlocks = {block};
  const TEditPlace place = FPlace();
  const TTextBlock &box = FEdits.Blocks[block];
  // The stored corners are mapped to the screen and normalized, because rotation can swap them.
  const QRect view = QRectF(place.PageToScreen(box.P1), place.PageToScreen(box.P2)).normalized().toRect();
  OpenEditor(view.translated(place.Image.topLeft()).adjusted(-2, -2, 2, 2), box.Wrap, box.Rtf);
  emit Changed();
}

QList<TPdfTextItem> TTextSession::EditorToItems(int block) const {
  QList<TPdfTextItem> items;
  const TEditPlace place = FPlace();
  // Scrolling to the origin makes viewport points match document coordinates in the mapping below.
  FEdit->horizontalScrollBar()->setValue(0);
  FEdit->verticalScrollBar()->setValue(0);
  QTextDocument *doc = FEdit->document();
  for (QTextBlock tb = doc->begin(); tb.isValid(); tb = tb.next()) {
    const QTextLayout *layout = tb.layout();
    const QPointF origin = doc->documentLayout()->blockBoundingRect(tb).topLeft();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const int lineStart = line.textStart();
      const int lineEnd = lineStart + line.textLength();
      for (auto it = tb.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int from = std::max(fragment.position() - tb.position(), lineStart);
        const int to = std::min(fragment.position() - tb.position() + fragment.length(), lineEnd);
        const QString text = tb.text().mid(from, to - from);
        if (from >= to || text.trimmed().isEmpty()) continue;
        const QTextCharFormat fmt = fragment.charFormat();
        // The item is anchored at the baseline where the piece starts: x from cursorToX, y from
        // the line's top plus its ascent.
        const QPointF docPoint(origin.x() + line.cursorToX(from), origin.y() + line.y() + line.ascent());
        const QPointF areaPoint = FEdit->viewport()->mapTo(FArea, docPoint);
        TPdfTextItem item;
        item.PageIndex = place.Page;
        item.Text = text;
        item.Font = FontOfFamily(fmt.font().family());
        item.FontSize = PageFontSize(std::max(1, PixelHeightOf(fmt, place.Dpi)), place.Scale);
        item.Color = ColorRefOf(fmt.foreground().color());
        item.Style = StylesOf(fmt);
        item.Rotation = place.Rotation;
        // Block holds the given index plus one; EndTextEdit passes 0 for a new box.
        item.Block = block + 1;
        // Page coordinates are taken relative to the image's top-left corner.
        const TPointF p = place.ScreenToPage(areaPoint - QPointF(place.Image.topLeft()));
        item.X = p.X;
        item.Y = p.Y;
        items.append(item);
      }
    }
  }
  return items;
}

bool TTextSession::HoldsChange() const {
  if (!Editing()) return false;
  const int editing = FEdits.EditBlock;
  // An existing box counts as changed when its HTML differs from what was opened. A new box counts
  // as changed only when it holds non-whitespace text.
  if (editing >= 0 && editing < FEdits.Blocks.size()) return FEdit->toHtml() != FOpenedRtf;
  return !FEdit->toPlainText().trimmed().isEmpty();
}

bool TTextSession::EndTextEdit() {
  if (!Editing()) return false;
  const TEditPlace place = FPlace();
  const int editing = FEdits.EditBlock;
  // Items for a new box are numbered as block 0.
  const QList<TPdfTextItem> items = EditorToItems(std::max(editing, 0));
  // A reloaded box writes its rich text a little differently; unchanged
  // content keeps the stored text, so it is no new undo step.
  QString rtf = FEdit->toHtml();
  if (editing >= 0 && editing < FEdits.Blocks.size() && rtf == FOpenedRtf) rtf = FEdits.Blocks[editing].Rtf;
  const QRect g = FEdit->geometry().translated(-place.Image.topLeft());
  const bool wrap = FEdit->WordWrap();
  FEdit->hide();
  FFromArrow = false;
  if (editing < 0) {
    // Removes the 2-pixel growth; right() + 1 is the exclusive edge. For example, left 98 and
    // width 164 give page corners from screen x 100 to 260.
    const TTextBlock box{place.Page, place.ScreenToPage(QPointF(g.left() + 2, g.top() + 2)),
                         place.ScreenToPage(QPointF(g.right() + 1 - 2, g.bottom() + 1 - 2)), place.Rotation, rtf,
                         wrap};
    FEdits.AddTextBlock(FPages, place.Page, box, items);
  } else {
    FEdits.ReplaceBlockText(FPages, place.Page, editing, rtf, items);
  }
  FEdits.EditBlock = -1;
  emit Changed();
  return true;
}

void TTextSession::CancelTextEdit() {
  // Hides without writing, so the typed text is dropped.
  FEdit->hide();
  FFromArrow = false;
  FEdits.EditBlock = -1;
  emit Changed();
}

bool TTextSession::FinishEditor() {
  // Emptiness is checked before EndTextEdit hides the editor. A signature is reported only for
  // non-empty text in the script font.
  const bool written = !FEdit->toPlainText().trimmed().isEmpty();
  EndTextEdit();
  const bool signature = written && Settings.WriteFont == sfScript;
  emit Finished(signature);
  return signature;
}

void TTextSession::LeaveEditor() {
  EndTextEdit();
  // Writes like Finish, but never reports a signature.
  emit Finished(false);
}

void TTextSession::ApplyFormat() {
  if (!Editing()) return;
  {
    TLock lock(FFmtLock);
    FEdit->setFocus();
    // Merges the whole Settings format into the selection, or into the cursor's format when
    // nothing is selected.
    FEdit->mergeCurrentCharFormat(SettingsFormat(FPlace()));
  }
  AutoGrow();
}

void TTextSession::SetAlignment(Qt::Alignment align) {
  // Stored even without an open editor, so the next new box starts with it.
  Settings.Align = align;
  if (!Editing()) return;
  {
    TLock lock(FFmtLock);
    FEdit->setAlignment(align);
  }
  AutoGrow();
}

void TTextSession::SyncFormatControls() {
  const TEditPlace place = FPlace();
  const QTextCharFormat fmt = FEdit->currentCharFormat();
  Settings.WriteFont = FontOfFamily(fmt.font().family());
  // TextFont keeps the last font that is not the script font.
  if (Settings.WriteFont != sfScript) Settings.TextFont = Settings.WriteFont;
  int h = fmt.font().pixelSize();
  if (h <= 0) h = EditorPixelHeight(place);
  // When the height equals what the current size gives, the size is kept, so rounding cannot
  // drift. At 120 dpi, size 11 gives 12 px and stays 11. For script, size 10 at scale 1 and 96 dpi
  // gives h 20, which does not match 10; the size becomes 20 and is halved to 10.
  int size = h == PixelFontHeight(Settings.Size, place.Scale, place.Dpi)
                 ? Settings.Size
                 : std::max(1, static_cast<int>(std::lround(PageFontSize(h, place.Scale))));
  if (Settings.WriteFont == sfScript) size = std::max(1, size / 2);
  Settings.Size = size;
  Settings.Color = fmt.foreground().color();
  Settings.Style = StylesOf(fmt);
  // Keeps only the horizontal alignment bits.
  Settings.Align = FEdit->alignment() & Qt::AlignHorizontal_Mask;
  emit FormatChanged();
}

// Only grows the box, never shrinks it. Width grows only when unwrapped, up to the image's right
// edge but at least 40. Height grows up to the image's bottom but at least 24, with 8 pixels of
// slack.
void TTextSession::AutoGrow() {
  const TEditPlace place = FPlace();
  FEdit->horizontalScrollBar()->setValue(0);
  FEdit->verticalScrollBar()->setValue(0);
  QTextDocument *doc = FEdit->document();
  const int frame = 2 * FEdit->frameWidth();
  const int h = QFontMetrics(FEdit->currentCharFormat().font()).height();
  QRect g = FEdit->geometry();
  if (!FEdit->WordWrap()) {
    const int need = static_cast<int>(std::ceil(doc->idealWidth())) + frame + h;
    // Adds one line height of room for the next character. For example, ideal width 100.2, frame 2
    // and h 16 need 119. With left 500 and image right 599, the cap makes the width 100.
    if (g.width() < need) g.setWidth(std::min(std::max(need, 40), std::max(40, place.Image.right() + 1 - g.left())));
  }
  const int needHeight = static_cast<int>(std::ceil(doc->size().height())) + frame + 8;
  if (g.height() < needHeight)
    g.setHeight(std::min(needHeight, std::max(24, place.Image.bottom() + 1 - g.top())));
  FEdit->setGeometry(g);
}
