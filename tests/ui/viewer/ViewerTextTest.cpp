// Selecting, copying and searching page text in the real viewer window over
// the real engine: mouse drags across lines, on pages turned by their own
// /Rotate and by the viewer, in two-page view and in a CID-keyed font; the
// search box with wrap-around, hits on the last page, cancelling, and links.

#include "../../engine/PdfWriter.h"
#include "PdfBuilder.h"
#include "../organizer/OrganizerTestSupport.h"
#include "EditTestSupport.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uPageEditor.h"
#include "uPageMenu.h"
#include "uSessionRoutes.h"
#include "uPdfium.h"
#include "uSelectionBar.h"
#include "uSelectionCommands.h"
#include "uTextMarks.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"
#include "uPageScroller.h"
#include "uSearchBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRawFont>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace korvane::test;

namespace {

// ---- Fixtures ---------------------------------------------------------------------------------

constexpr double kW = 595, kH = 842;
constexpr int kSize = 20;         // Courier 20: every character cell is 12 points wide
constexpr double kCell = 12;
constexpr double kLeft = 72;
constexpr double kFirstBaseline = 700, kLineStep = 40;

const QStringList kLines{QStringLiteral("The quick brown fox"), QStringLiteral("jumps over the lazy dog"),
                         QStringLiteral("and runs away")};
const QStringList kCzechLines{QStringLiteral("žluťoučký kůň"), QStringLiteral("úpěl ďábelské ódy")};

QByteArray CourierLines(const QStringList &lines) {
  QByteArray content;
  for (int i = 0; i < lines.size(); ++i)
    content += "BT /F2 " + QByteArray::number(kSize) + " Tf " + QByteArray::number(kLeft) + " " +
               QByteArray::number(kFirstBaseline - i * kLineStep) + " Td " + PdfLiteral(lines[i].toLatin1()) +
               " Tj ET\n";
  return content;
}

// A Type0 font over an embedded DejaVu Sans (CIDFontType2, Identity-H, with
// a ToUnicode map), as /F3 in the shared font resources of a document.
struct TCidFont {
  QRawFont Raw;
  QByteArray Objects;  // filled by Add
  int FontObject = 0;

  // The glyph codes of a text, as a hex string for Tj, and the advance of
  // each character in points at kSize.
  QByteArray Hex(const QString &text, QList<double> *advances = nullptr) const {
    const QList<quint32> glyphs = Raw.glyphIndexesForString(text);
    const QList<QPointF> widths = Raw.advancesForGlyphIndexes(glyphs);
    QByteArray hex = "<";
    for (int i = 0; i < glyphs.size(); ++i) {
      hex += QByteArray::number(glyphs[i], 16).rightJustified(4, '0');
      if (advances) advances->append(widths[i].x() * kSize / 1000.0);
    }
    return hex + ">";
  }
};

// A document whose pages share one font dictionary: /F2 Courier and /F3 the
// CID font. Each page gets its own content and extra entries.
class TTextDoc {
public:
  explicit TTextDoc(int pages) : FPageObjs(pages) {
    FCid.Raw = QRawFont(FindFontFile(QStringLiteral("DejaVuSans.ttf")), 1000);
    FCatalog = FWriter.Reserve();
    FPages = FWriter.Reserve();
    for (int &page : FPageObjs) page = FWriter.Reserve();
  }
  const TCidFont &Cid() const { return FCid; }
  int PageObject(int index) const { return FPageObjs[index]; }
  void SetPage(int index, const QByteArray &content, const QByteArray &extra = {}) {
    FContent[index] = {content, extra};
  }
  QByteArray Finish() {
    const int fonts = FWriter.Add("<< /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier "
                                  "/Encoding /WinAnsiEncoding >> /F3 " +
                                  TPdfWriter::Ref(AddCidFont()) + " >>");
    QByteArray kids;
    for (int i = 0; i < FPageObjs.size(); ++i) {
      const auto content = FContent.value(i);
      const int stream = FWriter.Add(TPdfWriter::Stream({}, content.first));
      FWriter.Set(FPageObjs[i], "<< /Type /Page /Parent " + TPdfWriter::Ref(FPages) + " /MediaBox [0 0 595 842] " +
                                    "/Resources << /Font " + TPdfWriter::Ref(fonts) + " >> /Contents " +
                                    TPdfWriter::Ref(stream) + " " + content.second + " >>");
      kids += TPdfWriter::Ref(FPageObjs[i]) + " ";
    }
    FWriter.Set(FPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(FPageObjs.size()) + " >>");
    FWriter.Set(FCatalog, "<< /Type /Catalog /Pages " + TPdfWriter::Ref(FPages) + " >>");
    return FWriter.Finish(FCatalog);
  }

private:
  int AddCidFont() {
    QFile file(FindFontFile(QStringLiteral("DejaVuSans.ttf")));
    file.open(QIODevice::ReadOnly);
    const QByteArray ttf = file.readAll();
    const int fontFile = FWriter.Add(TPdfWriter::Stream("/Length1 " + QByteArray::number(ttf.size()), ttf));
    const int descriptor = FWriter.Add(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 " +
        TPdfWriter::Ref(fontFile) + " >>");
    // Widths and the Unicode of every glyph the fixtures use.
    QByteArray widths, map;
    int entries = 0;
    QSet<quint32> seen;
    for (const QString &line : kCzechLines) {
      const QList<quint32> glyphs = FCid.Raw.glyphIndexesForString(line);
      const QList<QPointF> advances = FCid.Raw.advancesForGlyphIndexes(glyphs);
      for (int i = 0; i < glyphs.size(); ++i) {
        if (seen.contains(glyphs[i])) continue;
        seen.insert(glyphs[i]);
        widths += QByteArray::number(glyphs[i]) + " [" + QByteArray::number(qRound(advances[i].x())) + "] ";
        map += "<" + QByteArray::number(glyphs[i], 16).rightJustified(4, '0') + "> <" +
               QByteArray::number(line[i].unicode(), 16).rightJustified(4, '0') + ">\n";
        ++entries;
      }
    }
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                            QByteArray::number(entries) + " beginbfchar\n" + map +
                            "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
    const int toUnicode = FWriter.Add(TPdfWriter::Stream({}, cmap));
    const int cidFont = FWriter.Add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        TPdfWriter::Ref(descriptor) + " /DW 1000 /W [" + widths + "] /CIDToGIDMap /Identity >>");
    return FWriter.Add("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                       "/DescendantFonts [" +
                       TPdfWriter::Ref(cidFont) + "] /ToUnicode " + TPdfWriter::Ref(toUnicode) + " >>");
  }

  TPdfWriter FWriter;
  TCidFont FCid;
  int FCatalog = 0, FPages = 0;
  QList<int> FPageObjs;
  QHash<int, std::pair<QByteArray, QByteArray>> FContent;
};

QByteArray CzechLines(const TCidFont &font, QList<QList<double>> &starts) {
  QByteArray content;
  starts.clear();
  for (int i = 0; i < kCzechLines.size(); ++i) {
    QList<double> advances;
    content += "BT /F3 " + QByteArray::number(kSize) + " Tf " + QByteArray::number(kLeft) + " " +
               QByteArray::number(kFirstBaseline - i * kLineStep) + " Td " + font.Hex(kCzechLines[i], &advances) +
               " Tj ET\n";
    QList<double> x{kLeft};
    for (double a : advances) x.append(x.last() + a);
    starts.append(x);
  }
  return content;
}

// ---- The window -------------------------------------------------------------------------------

int DarkPixelsIn(const QImage &image, const QRect &rect) {
  int dark = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 110) ++dark;
  return dark;
}

// The page as shown when its own /Rotate turns it (clockwise quarter turns)
// : a point of the page's own space in the shown space.
TPointF Shown(int turns, double x, double y) {
  switch (turns & 3) {
    case 1: return {float(y), float(kW - x)};
    case 2: return {float(kW - x), float(kH - y)};
    case 3: return {float(kH - y), float(x)};
    default: return {float(x), float(y)};
  }
}

class ViewerTextTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    Folder = NewTempDir();
    Session = std::make_unique<TDocumentSession>();
    Viewer = std::make_unique<TViewerForm>();
    InstallSessionRoutes(*Session, Viewer.get());
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages.append(text);
      return int(mrOk);
    };
  }
  void TearDown() override {
    Viewer.reset();
    Session.reset();
  }
  void Open(const QString &name, const QByteArray &bytes, QSize size = QSize(1000, 700)) {
    const QString file = Folder + u'/' + name;
    WriteAll(file, bytes);
    ASSERT_EQ(Session->OpenFiles({file}, true), 1);
    Viewer->AttachSession(Session.get(), nullptr);
    Viewer->resize(size);
    Viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
    QApplication::processEvents();
  }
  QWidget *Area() const { return Viewer->PageView()->PageArea(); }
  // A point of the shown page (shown space) in page-area pixels.
  QPoint AreaPoint(TPointF shown) const {
    return PageToScreen(Viewer->PageView()->View(), shown.X, shown.Y) + Viewer->PageView()->ImagePos();
  }
  // The middle of character i of a Courier line of the fixture, on a page
  // turned by its own /Rotate.
  QPoint CharPoint(int line, int i, int turns = 0) const {
    return AreaPoint(Shown(turns, kLeft + (i + 0.5) * kCell, kFirstBaseline - line * kLineStep + 5));
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Area(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Area(), (from + to) / 2);
    QTest::mouseMove(Area(), to);
    QTest::mouseRelease(Area(), Qt::LeftButton, {}, to);
  }
  QString Copied() {
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Area(), Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
  }
  // Types a term into the search box and presses a key there; waits until
  // the search has run through (it runs in slices from the event loop).
  void Search(const QString &term, int key = Qt::Key_Return, Qt::KeyboardModifiers mods = Qt::NoModifier,
              bool wait = true) {
    QLineEdit *edit = Viewer->SearchBar()->Edit();
    edit->setFocus();
    edit->setText(term);
    QTest::keyClick(edit, Qt::Key(key), mods);
    if (wait) WaitForSearch();
  }
  void WaitForSearch() {
    QElapsedTimer clock;
    clock.start();
    while (Viewer->SearchBar()->Running() && clock.elapsed() < 30000) QTest::qWait(1);
    EXPECT_FALSE(Viewer->SearchBar()->Running());
  }
  // The dark pixels of the composed page under each selected rectangle.
  QList<int> InkUnderSelection() const {
    QList<int> ink;
    for (const TRectF &r : Viewer->Selection()->TextSelection().Rects)
      ink.append(DarkPixelsIn(Viewer->PageView()->ComposedImage(), PageRectToScreen(Viewer->PageView()->View(), r)));
    return ink;
  }
  QAction *PageMenuItem(int message) const {
    for (QAction *action : Viewer->PageMenu()->actions())
      if (action->text() == MsgText(message)) return action;
    return nullptr;
  }

  QString Folder;
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TViewerForm> Viewer;
  QStringList Messages;
};

// One page of the Courier lines on each /Rotate, then the Czech lines in
// the CID font.
QByteArray SelectionDoc(QList<QList<double>> &czechStarts) {
  TTextDoc doc(5);
  doc.SetPage(0, CourierLines(kLines));
  doc.SetPage(1, CourierLines(kLines), "/Rotate 90");
  doc.SetPage(2, CourierLines(kLines), "/Rotate 180");
  doc.SetPage(3, CourierLines(kLines), "/Rotate 270");
  doc.SetPage(4, CzechLines(doc.Cid(), czechStarts));
  return doc.Finish();
}

}  // namespace

// ---- Selection --------------------------------------------------------------------------------

TEST_F(ViewerTextTest, DraggedSelectionsAreCopiedInReadingOrder) {
  QList<QList<double>> czech;
  Open(QStringLiteral("select.pdf"), SelectionDoc(czech));
  const auto czechPoint = [&](int line, int i) {
    return AreaPoint(TPointF{float((czech[line][i] + czech[line][i + 1]) / 2),
                             float(kFirstBaseline - line * kLineStep + 5)});
  };
  const struct {
    const char *Name;
    int Page;
    int ViewerTurns;  // the viewer's own quarter turns of the page
    int FromLine, FromChar, ToLine, ToChar;
    QString Expected;
  } cases[] = {
      {"across lines", 0, 0, 0, 4, 1, 8, QStringLiteral("quick brown fox\njumps ove")},
      {"backwards across lines", 0, 0, 1, 8, 0, 4, QStringLiteral("quick brown fox\njumps ove")},
      {"three lines", 0, 0, 0, 16, 2, 2, QStringLiteral("fox\njumps over the lazy dog\nand")},
      {"/Rotate 90", 1, 0, 0, 4, 0, 8, QStringLiteral("quick")},
      {"/Rotate 180", 2, 0, 0, 10, 1, 4, QStringLiteral("brown fox\njumps")},
      {"/Rotate 270", 3, 0, 1, 20, 0, 16, QStringLiteral("fox\njumps over the lazy d")},
      {"/Rotate 90 turned by the viewer", 1, 1, 0, 4, 0, 8, QStringLiteral("quick")},
      {"unturned page turned by the viewer", 0, 3, 2, 0, 2, 7, QStringLiteral("and runs")},
  };
  const int ownTurns[] = {0, 1, 2, 3};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Viewer->GoToPage(c.Page);
    for (int t = 0; t < c.ViewerTurns; ++t) Viewer->PageView()->RotateCurrentPage();
    Drag(CharPoint(c.FromLine, c.FromChar, ownTurns[c.Page]), CharPoint(c.ToLine, c.ToChar, ownTurns[c.Page]));
    ASSERT_TRUE(Viewer->Selection()->HasTextSelection());
    EXPECT_EQ(Copied(), c.Expected);
    EXPECT_EQ(Viewer->Selection()->TextSelection().PageIndex, c.Page);
    // Each highlighted rectangle lies over the glyphs the engine drew.
    for (int ink : InkUnderSelection()) EXPECT_GT(ink, 10);
    EXPECT_TRUE(Viewer->Selection()->Bar()->isVisible());
    for (int t = 0; t < c.ViewerTurns; ++t) QTest::keyClick(Area(), Qt::Key_Z, Qt::ControlModifier);
  }
  // The CID-keyed Czech lines: the text keeps its diacritics.
  Viewer->GoToPage(4);
  Drag(czechPoint(1, 3), czechPoint(0, 4));
  EXPECT_EQ(Copied(), QStringLiteral("oučký kůň\núpěl"));
  for (int ink : InkUnderSelection()) EXPECT_GT(ink, 10);
}

// Typeset text: a word hyphenated at a line end is copied with its hyphen
// and line break, as other readers copy it, and found whole by the search;
// TeX's accents drawn beside their letters are copied composed.
TEST_F(ViewerTextTest, TypesetTextIsCopiedAndFoundAsTheReaderSeesIt) {
  Open(QStringLiteral("typeset.pdf"), BuildTypesetTextPdf());
  QTest::keyClick(Area(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Copied(), QString::fromUtf16(kTypesetPageText));
  // From the "u" of "sup" (Helvetica 12 at x 72, baseline 700) to the "t"
  // of "ports" on the next line.
  Drag(AreaPoint({152, 703}), AreaPoint({91, 689}));
  EXPECT_EQ(Copied(), QStringLiteral("up-\nport"));
  Search(QStringLiteral("supports"));
  EXPECT_EQ(Viewer->SearchBar()->Hits().PageIndex, 0);
  EXPECT_EQ(Viewer->SearchBar()->Hits().Count(), 1);
  EXPECT_EQ(Viewer->SearchBar()->Hits().Rects.size(), 2) << "a rectangle on each line";
  Search(QString::fromUtf16(u"P\u0159\u00cdli\u0161"));
  EXPECT_EQ(Viewer->SearchBar()->Hits().Count(), 1);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
}

// A dragged selection is the desktop's PRIMARY selection (middle-click
// paste) where the desktop has one, and never replaces the clipboard, which
// only Copy fills. Run on an X display too (ctest ...OnAnXDisplay).
TEST_F(ViewerTextTest, DraggedTextBecomesThePrimarySelection) {
  QList<QList<double>> czech;
  Open(QStringLiteral("select.pdf"), SelectionDoc(czech));
  QClipboard *clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("copied before"));
  Drag(CharPoint(0, 4), CharPoint(1, 8));
  ASSERT_TRUE(Viewer->Selection()->HasTextSelection());
  if (clipboard->supportsSelection()) {
    for (int i = 0; i < 50 && clipboard->text(QClipboard::Selection).isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("quick brown fox\njumps ove"));
  } else {
    EXPECT_NE(QGuiApplication::platformName(), QStringLiteral("xcb")) << "an X display has a selection";
  }
  EXPECT_EQ(clipboard->text(), QStringLiteral("copied before"));
}

TEST_F(ViewerTextTest, TwoPageViewSelectsOnTheLeftPageOnly) {
  TTextDoc doc(2);
  doc.SetPage(0, CourierLines(kLines));
  doc.SetPage(1, CourierLines({QStringLiteral("right page text")}));
  Open(QStringLiteral("pair.pdf"), doc.Finish(), QSize(1300, 700));
  Viewer->PageView()->Scroller()->ToggleTwoPage();
  ASSERT_TRUE(Viewer->PageView()->Navigator().DualPage());
  Drag(CharPoint(1, 0), CharPoint(1, 4));
  EXPECT_EQ(Copied(), QStringLiteral("jumps"));
  // The same place on the right page: a press there selects nothing.
  const int rightShift = PixelSize(Viewer->PageView()->View()).width() + kPageMargin;
  Drag(CharPoint(0, 0) + QPoint(rightShift, 0), CharPoint(0, 4) + QPoint(rightShift, 0));
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());
}

TEST_F(ViewerTextTest, ClicksKeysAndMenusAroundTheSelection) {
  TTextDoc doc(2);
  doc.SetPage(0, CourierLines(kLines));
  Open(QStringLiteral("keys.pdf"), doc.Finish());
  // A click without a drag selects nothing; a press beside the text neither.
  QTest::mouseClick(Area(), Qt::LeftButton, {}, CharPoint(0, 2));
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());
  Drag(AreaPoint({300, 300}), CharPoint(0, 2));
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());

  // The cursor: an I-beam over text, the arrow beside it.
  EXPECT_EQ(CursorAfterHover(Area(), CharPoint(1, 3)), Qt::IBeamCursor);
  EXPECT_EQ(CursorAfterHover(Area(), AreaPoint({300, 300})), Qt::ArrowCursor);

  // Ctrl+A selects the whole page; the context menu copies it.
  QTest::keyClick(Area(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Viewer->Selection()->TextSelection().Text, kLines.join(u'\n'));
  Viewer->PageMenu()->Prepare(AreaPoint({300, 300}));
  ASSERT_TRUE(PageMenuItem(msg::kCopy)->isEnabled());
  QGuiApplication::clipboard()->clear();
  PageMenuItem(msg::kCopy)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), kLines.join(u'\n'));
  // So does the copy tile of the selection bar; its markup tiles work on
  // the selection too.
  TSelectionBar *bar = Viewer->Selection()->Bar();
  ASSERT_TRUE(bar->isVisible());
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(bar->Tile(saCopy)->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), kLines.join(u'\n'));
  EXPECT_TRUE(bar->Tile(saHighlight)->Enabled());
  // The bar goes once the mouse, having been over the page or the bar,
  // leaves both.
  QPoint mouse = AreaPoint({-50, -50});
  bar->MousePos = [&mouse] { return mouse; };
  bar->Watch();
  EXPECT_TRUE(bar->isVisible()) << "not before the mouse came near";
  mouse = bar->geometry().center();
  bar->Watch();
  mouse = AreaPoint({300, 300});
  bar->Watch();
  EXPECT_TRUE(bar->isVisible());
  mouse = QPoint(2, 2);
  bar->Watch();
  EXPECT_FALSE(bar->isVisible());
  Viewer->PageMenu()->Prepare(AreaPoint({300, 300}));
  EXPECT_TRUE(PageMenuItem(msg::kCopy)->isEnabled()) << "the selection stays";

  // Esc drops the selection (and does not close the window); a page change
  // drops it too.
  QTest::keyClick(Area(), Qt::Key_Escape);
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(Viewer->isVisible());
  Viewer->PageMenu()->Prepare(AreaPoint({300, 300}));
  EXPECT_FALSE(PageMenuItem(msg::kCopy)->isEnabled());
  QTest::keyClick(Area(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(Viewer->Selection()->HasTextSelection());
  QTest::keyClick(Area(), Qt::Key_PageDown);
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());

  // A page without text: a clear status, no selection.
  QTest::keyClick(Area(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());
  EXPECT_EQ(Viewer->Frame()->StatusText(), MsgText(msg::kNoTextToSelect));
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  QTest::keyClick(Area(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ViewerTextTest, SelectionBarPlacement) {
  const QSize bar(300, 46), area(800, 600);
  const struct {
    QRect Selection;
    QPoint Expected;
  } cases[] = {
      {QRect(QPoint(200, 300), QPoint(399, 319)), QPoint(150, 300 - 46 - 8)},  // centred above
      {QRect(QPoint(200, 40), QPoint(399, 59)), QPoint(150, 60 + 8)},           // no room above: below
      {QRect(QPoint(0, 300), QPoint(99, 319)), QPoint(4, 246)},                  // kept inside on the left
      {QRect(QPoint(700, 300), QPoint(799, 319)), QPoint(800 - 300 - 4, 246)},   // and on the right
      {QRect(QPoint(200, 560), QPoint(399, 599)), QPoint(150, 506)},             // above near the bottom
      {QRect(QPoint(200, 40), QPoint(399, 580)), QPoint(150, 600 - 46 - 4)},     // tall: below, clamped
  };
  for (const auto &c : cases) EXPECT_EQ(SelectionBarPlace(c.Selection, bar, area), c.Expected) << c.Expected.x();
}

// ---- Search -----------------------------------------------------------------------------------

namespace {

// Six pages; "abc" on pages 2 and 5 (indices 1 and 4), three times on page
// 5, where the first one is written as two text objects ("ab" and "c").
QByteArray SearchDoc() {
  TTextDoc doc(6);
  for (int i = 0; i < 6; ++i) doc.SetPage(i, CourierLines({QStringLiteral("page %1 plain words").arg(i + 1)}));
  doc.SetPage(1, CourierLines({QStringLiteral("one abc here")}));
  const QByteArray split = "BT /F2 20 Tf 72 700 Td (ab) Tj ET BT /F2 20 Tf 96 700 Td (c first) Tj ET\n";
  doc.SetPage(4, split + CourierLines({QString(), QStringLiteral("then ABC"), QStringLiteral("last aBc")}));
  return doc.Finish();
}

}  // namespace

TEST_F(ViewerTextTest, SearchWrapsAroundAndStepsThroughTheHits) {
  Open(QStringLiteral("search.pdf"), SearchDoc());
  Viewer->GoToPage(4);
  const struct {
    int Key;
    Qt::KeyboardModifiers Mods;
    int Page, Hit, Hits;
  } steps[] = {
      {Qt::Key_Return, {}, 1, 0, 1},              // a new term starts after the current page
      {Qt::Key_F3, {}, 4, 0, 3},                   // on to page 5
      {Qt::Key_F3, {}, 4, 1, 3},                   // through its hits
      {Qt::Key_F3, {}, 4, 2, 3},                   //
      {Qt::Key_F3, {}, 1, 0, 1},                   // round again
      {Qt::Key_F3, Qt::ShiftModifier, 4, 2, 3},    // backwards: the last hit of the previous page
      {Qt::Key_F3, Qt::ShiftModifier, 4, 1, 3},    //
      {Qt::Key_Return, Qt::ShiftModifier, 4, 0, 3},
  };
  int n = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(n++);
    Search(QStringLiteral("abc"), s.Key, s.Mods);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), s.Page);
    EXPECT_EQ(Viewer->SearchBar()->Hits().PageIndex, s.Page);
    EXPECT_EQ(Viewer->SearchBar()->Hits().Current, s.Hit);
    EXPECT_EQ(Viewer->SearchBar()->Hits().Count(), s.Hits);
  }
  // A term typed in another case goes on from the current hit.
  Search(QStringLiteral("ABC"), Qt::Key_F3);
  EXPECT_EQ(Viewer->SearchBar()->Hits().Current, 1);
  // The current hit is framed in red around the word's glyphs.
  ASSERT_EQ(Viewer->SearchBar()->Hits().Rects.size(), 4) << "the split word has two rectangles";
  const QRect hit = PageRectToScreen(Viewer->PageView()->View(), Viewer->SearchBar()->Hits().Rects[2]);
  const QImage &page = Viewer->PageView()->ComposedImage();
  EXPECT_EQ(page.pixelColor(hit.center().x(), hit.top() - 2), QColor(255, 0, 0));
  EXPECT_GT(DarkPixelsIn(page, hit), 10);
  // History: Alt+Left goes back through the pages the search visited.
  Viewer->PageView()->PageArea()->setFocus();
  QTest::keyClick(Area(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  EXPECT_FALSE(Viewer->SearchBar()->Hits().OnPage(1)) << "a page change drops the hits";
  EXPECT_TRUE(Messages.isEmpty());

  // Esc in the search box forgets the term: F3 then starts anew.
  Search(QStringLiteral("abc"), Qt::Key_Escape);
  EXPECT_TRUE(Viewer->SearchBar()->Hits().Term.isEmpty());
  EXPECT_TRUE(Viewer->PageView()->PageArea()->hasFocus());
}

TEST_F(ViewerTextTest, SearchWithoutHitsOrWithoutTextSaysSo) {
  Open(QStringLiteral("search.pdf"), SearchDoc());
  Search(QStringLiteral("   "));
  EXPECT_EQ(Viewer->Frame()->StatusText(), MsgText(msg::kSearchEmpty));
  EXPECT_TRUE(Messages.isEmpty());
  Search(QStringLiteral(" nowhere "));
  EXPECT_EQ(Messages, QStringList{Format(MsgText(msg::kTextWasNotFoundInDocument), {QStringLiteral("nowhere")})});
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  // Diacritics must match as typed; letter case need not.
  Messages.clear();
  QList<QList<double>> czech;
  WriteAll(Folder + QStringLiteral("/czech.pdf"), SelectionDoc(czech));
  Viewer->OpenDocument(Folder + QStringLiteral("/czech.pdf"));
  Search(QStringLiteral("ŽLUŤOUČKÝ"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 4);
  EXPECT_EQ(Viewer->SearchBar()->Hits().Count(), 1);
  Search(QStringLiteral("zlutoucky"));
  EXPECT_EQ(Messages, QStringList{Format(MsgText(msg::kTextWasNotFoundInDocument), {QStringLiteral("zlutoucky")})});
  EXPECT_EQ(Viewer->SearchBar()->Hits().Count(), 0) << "the earlier term's marks go when a new term finds nothing";

  // A document without any text (a scan).
  Messages.clear();
  TTextDoc scan(3);
  for (int i = 0; i < 3; ++i) scan.SetPage(i, "0 0 1 rg 100 100 300 400 re f");
  WriteAll(Folder + QStringLiteral("/scan.pdf"), scan.Finish());
  Viewer->OpenDocument(Folder + QStringLiteral("/scan.pdf"));
  Search(QStringLiteral("Page"));
  // The first search run offers to read the scan (declined here); the next
  // one says why nothing can be found.
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kOcrNoSearchableText)});
  Messages.clear();
  Search(QStringLiteral("Page"));
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kThereNoSearchableTextInThisDocumentIt)});
}

TEST_F(ViewerTextTest, AHitOnTheLastPageOfALongDocumentAndCancelling) {
  TTextDoc doc(120);
  for (int i = 0; i < 120; ++i) doc.SetPage(i, CourierLines({QStringLiteral("page %1 of filler").arg(i + 1)}));
  doc.SetPage(119, CourierLines({QStringLiteral("the needle")}));
  Open(QStringLiteral("long.pdf"), doc.Finish());
  TTextSearch *search = Viewer->SearchBar()->TextSearch();
  search->SetSliceMs(0);  // one page per turn of the event loop

  Search(QStringLiteral("needle"), Qt::Key_Return, {}, false);
  ASSERT_TRUE(Viewer->SearchBar()->Running());
  EXPECT_EQ(search->Visited(), 1);
  EXPECT_EQ(Viewer->Frame()->StatusText(), Format(MsgText(msg::kSearchProgress), {QStringLiteral("needle"), 1, 120}));
  QApplication::processEvents();
  EXPECT_GE(search->Visited(), 2);
  // Esc in the page area cancels it; nothing is found afterwards.
  Viewer->PageView()->PageArea()->setFocus();
  QTest::keyClick(Area(), Qt::Key_Escape);
  EXPECT_FALSE(Viewer->SearchBar()->Running());
  EXPECT_TRUE(Viewer->isVisible()) << "Esc ended the search, not the window";
  EXPECT_EQ(Viewer->Frame()->StatusText(), MsgText(msg::kSearchCancelled));
  QApplication::processEvents();
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);

  // A new term replaces a running search; the last page is found.
  Search(QStringLiteral("needle"), Qt::Key_Return, {}, false);
  ASSERT_TRUE(Viewer->SearchBar()->Running());
  Search(QStringLiteral("the needle"), Qt::Key_Return, {}, false);
  EXPECT_EQ(search->Term(), QStringLiteral("the needle"));
  WaitForSearch();
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 119);
  EXPECT_EQ(Viewer->Frame()->StatusText(), QStringLiteral("210 × 297 mm"));
  // F3 comes round to the same page, telling that it wrapped.
  Search(QStringLiteral("needle"), Qt::Key_F3);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 119);
  EXPECT_EQ(Viewer->Frame()->StatusText(), MsgText(msg::kWrappedToStart));
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(ViewerTextTest, TwoPageViewShowsAndContinuesFromHitsOnTheRightPage) {
  TTextDoc doc(4);
  for (int i = 0; i < 4; ++i) doc.SetPage(i, CourierLines({QStringLiteral("plain")}));
  doc.SetPage(1, CourierLines({QStringLiteral("the mark")}));
  doc.SetPage(2, CourierLines({QStringLiteral("a mark")}));
  Open(QStringLiteral("pairs.pdf"), doc.Finish(), QSize(1300, 700));
  Viewer->PageView()->Scroller()->ToggleTwoPage();
  const QImage plain = Viewer->PageView()->ComposedImage();
  Search(QStringLiteral("mark"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  EXPECT_EQ(Viewer->SearchBar()->Hits().PageIndex, 1);
  EXPECT_NE(Viewer->PageView()->ComposedImage(), plain) << "the hit is framed on the right page";
  Search(QStringLiteral("mark"), Qt::Key_F3);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  EXPECT_EQ(Viewer->SearchBar()->Hits().PageIndex, 2);
}

TEST_F(ViewerTextTest, SearchBoxMenuAndKeysFollowTheDocument) {
  Viewer->AttachSession(Session.get(), nullptr);
  Viewer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
  EXPECT_FALSE(Viewer->SearchBar()->Edit()->isEnabled());
  EXPECT_FALSE(Viewer->SearchBar()->FindNextTile()->Enabled());
  Viewer->Frame()->RefreshMenu();
  EXPECT_FALSE(Viewer->Frame()->MenuItem(msg::kSearch)->isEnabled());
  WriteAll(Folder + QStringLiteral("/s.pdf"), SearchDoc());
  Viewer->OpenDocument(Folder + QStringLiteral("/s.pdf"));
  EXPECT_TRUE(Viewer->SearchBar()->Edit()->isEnabled());
  EXPECT_TRUE(Viewer->SearchBar()->FindNextTile()->Enabled());
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kSearch)->isEnabled());
  Viewer->SearchBar()->Edit()->setText(QStringLiteral("abc"));
  Viewer->PageView()->PageArea()->setFocus();
  Viewer->Frame()->MenuItem(msg::kSearch)->trigger();
  EXPECT_TRUE(Viewer->SearchBar()->Edit()->hasFocus());
  EXPECT_EQ(Viewer->SearchBar()->Edit()->selectedText(), QStringLiteral("abc"));
  Viewer->PageView()->PageArea()->setFocus();
  QTest::keyClick(Area(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Viewer->SearchBar()->Edit()->hasFocus());
  Viewer->PageView()->PageArea()->setFocus();
  QTest::keyClick(Area(), Qt::Key_F3);
  WaitForSearch();
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  QTest::mouseClick(Viewer->SearchBar()->FindNextTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  WaitForSearch();
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 4);
  // Turning the page drops the hits, as does opening another document.
  Viewer->PageView()->RotateCurrentPage();
  EXPECT_TRUE(Viewer->SearchBar()->Hits().Rects.isEmpty());
  EXPECT_EQ(Viewer->SearchBar()->Hits().Term, QStringLiteral("abc"));
}

// ---- Links ------------------------------------------------------------------------------------

namespace {

// Records what the viewer hands to the desktop.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  QList<QUrl> Opened;
public slots:
  void Open(const QUrl &url) { Opened.append(url); }
};

}  // namespace

TEST_F(ViewerTextTest, LinksOpenOnlyWebAndMailAndFindTheirPageOnTurnedPages) {
  TTextDoc doc(3);
  const QByteArray link = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [";
  doc.SetPage(0, {}, "/Annots [" +
                         link + "100 700 200 720] /A << /S /URI /URI (https://example.com/a) >> >> " + link +
                         "100 650 200 670] /A << /S /URI /URI (mailto:someone@example.com) >> >> " + link +
                         "100 600 200 620] /A << /S /URI /URI (file:///etc/passwd) >> >> " + link +
                         "100 550 200 570] /A << /S /Launch /F (/bin/sh) >> >> " + link +
                         "100 500 200 520] /A << /S /URI /URI (javascript:alert\\(1\\)) >> >>]");
  doc.SetPage(1, {}, "/Rotate 90 /Annots [" + link + "300 400 400 440] /Dest [" +
                         TPdfWriter::Ref(doc.PageObject(0)) + " /Fit] >>]");
  doc.SetPage(2, {}, "/Annots [" + link + "300 400 400 440] /Dest [" + TPdfWriter::Ref(doc.PageObject(1)) + " /Fit] >>]");
  const QByteArray bytes = doc.Finish();
  Open(QStringLiteral("links.pdf"), bytes);
  TUrlRecorder recorder;
  for (const char *scheme : {"http", "https", "mailto", "file", "javascript"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
  for (int y : {710, 660, 610, 560, 510}) QTest::mouseClick(Area(), Qt::LeftButton, {}, AreaPoint({150, float(y)}));
  for (const char *scheme : {"http", "https", "mailto", "file", "javascript"})
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  EXPECT_EQ(recorder.Opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                          QUrl(QStringLiteral("mailto:someone@example.com"))}));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);

  // An internal link on a page turned by its own /Rotate: the link's box
  // (300..400 x 400..440 on the page) is seen at 400..440 x 195..295.
  Viewer->GoToPage(1);
  EXPECT_EQ(CursorAfterHover(Area(), AreaPoint({420, 245})), Qt::PointingHandCursor);
  EXPECT_EQ(CursorAfterHover(Area(), AreaPoint({350, 420})), Qt::ArrowCursor);
  QTest::mouseClick(Area(), Qt::LeftButton, {}, AreaPoint({350, 420}));  // where it would be unturned
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
  QTest::mouseClick(Area(), Qt::LeftButton, {}, AreaPoint({420, 245}));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  // A link to a page the list no longer holds does nothing.
  Session->Pages().DeletePage(1);
  Viewer->GoToPage(1);
  QTest::mouseClick(Area(), Qt::LeftButton, {}, AreaPoint({350, 420}));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 1);
}

#include "ViewerTextTest.moc"

// ---- The text marks overlay on its own ---------------------------------------------------------

namespace {

// A page view stand-in: the first page of the selection document, unturned
// at 1:1 a little inside the page area.
class TStillTextHost : public TPageViewHost {
public:
  explicit TStillTextHost(const QString &file) : Doc(file, QString()) {}
  int ShownIndex() const override { return 0; }
  int ShownSourcePage() const override { return 0; }
  TPdfDocument *ShownDocument() override { return &Doc; }
  bool ShownDocumentOpen() const override { return true; }
  const TPageView &ShownView() const override { return View; }
  QRect ShownImage() const override { return {Origin, QSize(int(kW), int(kH))}; }
  void RenderAgain() override {}
  void ComposeAgain() override { ++Composes; }
  void ShowStatus(const QString &text) override { Status = text; }
  // The middle of character i of a Courier line in page-area pixels.
  QPoint CharAt(int line, int i) const {
    return PageToScreen(View, kLeft + (i + 0.5) * kCell, kFirstBaseline - line * kLineStep + 5) + Origin;
  }

  TPdfDocument Doc;
  TPageView View{kW, kH, 1, 0};
  QPoint Origin{20, 10};
  int Composes = 0;
  QString Status;
};

}  // namespace

// Without a window or an organizer: a drag selects the characters between
// press and release, the selection is painted on its own page only, and
// the pointer is an I-beam over text.
TEST(TextMarksOverlay, SelectsByDraggingAndPaintsTheSelectionOnItsPage) {
  EnsureApp();
  QList<QList<double>> czech;
  const QString file = NewTempDir() + QStringLiteral("/select.pdf");
  WriteAll(file, SelectionDoc(czech));
  TStillTextHost host(file);
  TTextMarksOverlay marks(host);
  marks.SelectionColour = [] { return QColor(0, 0, 255); };
  QSignalSpy finished(&marks, &TTextMarksOverlay::SelectionFinished);
  QSignalSpy changed(&marks, &TTextMarksOverlay::SelectionChanged);

  Qt::CursorShape shape = Qt::ArrowCursor;
  EXPECT_TRUE(marks.Cursor(host.CharAt(0, 2), shape));
  EXPECT_EQ(shape, Qt::IBeamCursor);
  EXPECT_FALSE(marks.Cursor(host.Origin + QPoint(500, 100), shape)) << "beside the text";
  EXPECT_FALSE(marks.Cursor(QPoint(2, 2), shape)) << "beside the page";
  EXPECT_FALSE(marks.Drag(host.CharAt(0, 6))) << "a drag without a press selects nothing";

  ASSERT_TRUE(marks.Press(host.CharAt(0, 4)));
  EXPECT_TRUE(marks.Drag(host.CharAt(0, 6)));
  EXPECT_TRUE(marks.Drag(host.CharAt(0, 8)));
  EXPECT_GE(host.Composes, 1) << "the growing selection is shown while dragging";
  EXPECT_TRUE(marks.Release(host.CharAt(0, 8)));
  EXPECT_FALSE(marks.Release(host.CharAt(0, 8))) << "no drag runs any more";
  EXPECT_EQ(finished.count(), 1);
  ASSERT_TRUE(marks.HasSelection());
  EXPECT_EQ(ClipboardText(marks.Selection().Text), QStringLiteral("quick"));
  EXPECT_EQ(marks.Selection().PageIndex, 0);
  const QRect bounds = marks.SelectionInArea();
  EXPECT_TRUE(bounds.contains(host.CharAt(0, 4)));
  EXPECT_TRUE(bounds.contains(host.CharAt(0, 8)));
  EXPECT_FALSE(bounds.contains(host.CharAt(0, 2)));

  QImage page(int(kW), int(kH), QImage::Format_RGB32);
  page.fill(Qt::white);
  const QPoint inImage = host.CharAt(0, 6) - host.Origin;
  marks.Paint(page, 1, host.View);
  EXPECT_EQ(page.pixel(inImage), QColor(Qt::white).rgb()) << "another page has no selection";
  marks.Paint(page, 0, host.View);
  const QColor tinted = page.pixelColor(inImage);
  EXPECT_EQ(tinted.blue(), 255);
  EXPECT_LT(tinted.red(), 220);

  // A new press drops the selection; select-all takes the whole page.
  ASSERT_TRUE(marks.Press(host.Origin + QPoint(500, 100)));
  EXPECT_FALSE(marks.HasSelection());
  EXPECT_EQ(changed.count(), 1);
  marks.Release(host.Origin + QPoint(500, 100));
  EXPECT_TRUE(marks.SelectAll());
  EXPECT_EQ(ClipboardText(marks.Selection().Text), kLines.join(u'\n'));
  EXPECT_TRUE(marks.ClearSelection());
  EXPECT_FALSE(marks.ClearSelection());
}
