// The viewer's area modes in the real window over real files: redaction by
// dragging, from the selection and by a search term (also on a turned
// page), whiteout and overwrite, text from an area with the real tesseract,
// the certificate signature's placement, and the whole-document recognition
// with its undo.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uSelectionCommands.h"
#include "uAreaCommands.h"
#include "uAreasOverlay.h"
#include "uRedactBar.h"
#include "uSearchBar.h"

#include "ScanPdf.h"
#include "uAreasOverlay.h"
#include "uLang.h"
#include "uFormat.h"
#include "uQpdf.h"
#include "uSignDocument.h"
#include "uTiles.h"
#include "uWriteEdit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

using namespace korvane::test;

namespace {

// Runs the external pdftotext on the file and returns what it printed, so a saved result is read
// back by a reader other than the viewer. It waits at most 60 seconds and gives whatever output
// there is, or an empty string if nothing was printed.
QString PdfText(const QString &pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// One page turned by /Rotate 90 with two lines of text.
QByteArray TurnedPdf() {
  // Two text runs at y 700 and y 500 in unrotated page space. Under /Rotate 90 the viewer shows
  // them turned, which the turned-page test relies on.
  const QByteArray content = "BT /F1 24 Tf 72 700 Td (Secret) Tj ET BT /F1 24 Tf 72 500 Td (Keep) Tj ET";
  // The stream's Length is computed from the content, so the dictionary matches the bytes exactly.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate 90 /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

class ViewerAreasTest : public TViewerWindowTest {
protected:
  // Before each test the already-signed question answers no, so certificate mode can be entered.
  // The OCR result dialog is replaced by recording its text in OcrShown.
  void SetUp() override {
    TViewerWindowTest::SetUp();
    Viewer->AreaCommands()->Dialogs.AlreadySigned = [] { return false; };
    Viewer->AreaCommands()->Dialogs.OcrResult = [this](const QString &text) { OcrShown << text; };
  }
  // A drag on the page image from one image point to another.
  void Drag(QPoint from, QPoint to) {
    // Mouse events go to the page area widget, so each image point is shifted by where the page
    // image sits inside that widget.
    const QPoint at = Viewer->PageView()->ImagePos();
    QTest::mousePress(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, at + from);
    QTest::mouseMove(Viewer->PageView()->PageArea(), at + to);
    QTest::mouseRelease(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, at + to);
  }
  // A page rectangle (points, y up) as image pixels.
  QRect OnScreen(double left, double bottom, double right, double top) const {
    // Page y grows upward and screen y downward, so (left, top) maps to the top-left pixel and
    // (right, bottom) to the bottom-right. normalized() keeps the rectangle valid even if the
    // mapping swaps them.
    return QRect(PageToScreen(Viewer->PageView()->View(), left, top), PageToScreen(Viewer->PageView()->View(), right, bottom)).normalized();
  }
  void SaveAs(const QString &name) {
    // Target is set before the menu item fires, because the checks after saving read that path
    // back with PdfText.
    Target = Folder + u'/' + name;
    Viewer->Frame()->RefreshMenu();
    Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  }
  // Each text handed to the OCR result dialog, in order.
  QStringList OcrShown;
};

TEST_F(ViewerAreasTest, DraggedAreasNeedEightPixelsAndRemoveTheTextUnderThemOnSave) {
  PressMode(mdRedact);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emRedact);
  EXPECT_TRUE(Viewer->AreaCommands()->RedactBar()->isVisible());
  // Labelled from the first time the bar shows, not only after a change of language.
  EXPECT_EQ(Viewer->AreaCommands()->RedactBar()->MarkAllTile()->Caption(), MsgText(msg::kMarkAll));
  // This drag spans 7 x 7 pixels and must add nothing. The next one spans 8 x 8 and adds one area,
  // which puts the threshold at eight pixels.
  Drag(QPoint(400, 500), QPoint(407, 507));
  EXPECT_TRUE(Viewer->EditModes()->Edits().Redacts.isEmpty()) << "7 x 7 pixels add nothing";
  Drag(QPoint(400, 500), QPoint(408, 508));
  ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 1);
  // Ctrl+Z on the page area must remove the single area just added.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Viewer->EditModes()->Edits().Redacts.isEmpty()) << "each area is one undo step";

  // Over the first letters of "Page 1": the area grows to whole characters.
  const QRect word = OnScreen(70, 735, 100, 765);
  Drag(word.topLeft(), word.bottomRight());
  ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 1);
  const TPdfRedactItem area = Viewer->EditModes()->Edits().Redacts[0];
  EXPECT_EQ(area.PageIndex, 0);
  EXPECT_FALSE(area.White);
  // The dragged right edge was 100 points, so a larger Right shows the area was widened to the
  // whole characters under it.
  EXPECT_GT(area.Rect.Right, 100) << "snapped to the characters under it";
  // A gray value of 0 at the word's centre means the composed image now shows black there.
  EXPECT_EQ(qGray(Viewer->PageView()->ComposedImage().pixel(word.center())), 0) << "a black area is drawn";

  SaveAs(QStringLiteral("redacted.pdf"));
  // Any message during the save fails the test, and the joined text is printed.
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
  const QString text = PdfText(Target);
  // After saving, "Page 1" must be gone from the extracted text while page 2's text survives, so
  // only the text under the area is removed.
  EXPECT_FALSE(text.contains(QStringLiteral("Page 1")));
  EXPECT_TRUE(text.contains(QStringLiteral("Page 2")));
}

TEST_F(ViewerAreasTest, SearchTermMarksEveryOccurrenceAndReportsTheCount) {
  PressMode(mdRedact);
  const struct {
    const char *Term;
    bool White;
    int Added;
    QString Message;
  } cases[] = {{"Page", false, 2, Format(MsgText(msg::kMarkedForRedactionN), {2})},
               {"Page", false, 2, Format(MsgText(msg::kMarkedForRedactionN), {2})},  // again: the areas repeat
               {"Nowhere", false, 0, Format(MsgText(msg::kRedactTextNotFound), {QStringLiteral("Nowhere")})},
               {"Page", true, 2, Format(MsgText(msg::kMarkedForWhiteoutN), {2})}};
  // Running total of expected areas, because each mark adds to the list. Over the four cases (2,
  // 2, 0, 2) it goes 2, 4, 4, 6.
  int total = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Term);
    Messages.clear();
    // The white tile toggles whiteout, so it is clicked only when the current mode differs from
    // the case's.
    if (Viewer->AreaCommands()->Areas()->RedactWhite() != c.White)
      QTest::mouseClick(Viewer->AreaCommands()->RedactBar()->WhiteTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
    Viewer->AreaCommands()->RedactBar()->FindEdit()->setText(QString::fromLatin1(c.Term));
    QTest::mouseClick(Viewer->AreaCommands()->RedactBar()->MarkAllTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
    total += c.Added;
    ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), total);
    EXPECT_EQ(Messages, QStringList{c.Message});
  }
  // The last case switched whiteout on, and it stays on.
  EXPECT_TRUE(Viewer->AreaCommands()->RedactBar()->WhiteTile()->Active());
  const QList<TPdfRedactItem> &areas = Viewer->EditModes()->Edits().Redacts;
  // One "Page" per page, marked in page order: area 0 is on page 0 and area 1 on page 1.
  EXPECT_EQ(areas[0].PageIndex, 0);
  EXPECT_EQ(areas[1].PageIndex, 1);
  EXPECT_TRUE(areas.last().White);
  // Enter in the find box marks too.
  Messages.clear();
  // Return repeats mark-all with the term "Page" still in the box and whiteout still on, giving
  // two more areas: 8 in all.
  QTest::keyClick(Viewer->AreaCommands()->RedactBar()->FindEdit(), Qt::Key_Return);
  EXPECT_EQ(Viewer->EditModes()->Edits().Redacts.size(), total + 2);
}

TEST_F(ViewerAreasTest, SearchRedactionOnATurnedPageRemovesTheWordItself) {
  OpenNew(QStringLiteral("turned.pdf"), TurnedPdf());
  PressMode(mdRedact);
  Viewer->AreaCommands()->RedactBar()->FindEdit()->setText(QStringLiteral("Secret"));
  Viewer->AreaCommands()->RedactBar()->FindAndRedact();
  ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 1);
  // Shown turned, the word runs down the page: its area is taller than wide.
  const TRectF r = Viewer->EditModes()->Edits().Redacts[0].Rect;
  // A word turned by 90 degrees covers more vertically than horizontally, so Bottom - Top must
  // exceed Right - Left.
  EXPECT_GT(r.Bottom - r.Top, r.Right - r.Left);
  Messages.clear();
  SaveAs(QStringLiteral("turned-redacted.pdf"));
  // The word found by search is gone from the saved file, while "Keep" at y 500 remains.
  const QString text = PdfText(Target);
  EXPECT_FALSE(text.contains(QStringLiteral("Secret")));
  EXPECT_TRUE(text.contains(QStringLiteral("Keep")));
}

TEST_F(ViewerAreasTest, SelectionBecomesAreasAndWhiteoutOpensTheEditorWithItsText) {
  Viewer->Selection()->SelectAllText();
  ASSERT_TRUE(Viewer->Selection()->HasTextSelection());
  // One rectangle per selected line. RedactSelection adds one area per rectangle and clears the
  // selection.
  const int lines = static_cast<int>(Viewer->Selection()->TextSelection().Rects.size());
  Viewer->AreaCommands()->RedactSelection(false);
  EXPECT_EQ(Viewer->EditModes()->Edits().Redacts.size(), lines);
  EXPECT_FALSE(Viewer->Selection()->HasTextSelection());

  Viewer->Selection()->SelectAllText();
  const TRectF line = Viewer->Selection()->TextSelection().Rects.first();
  // Whiteout adds a second set of areas, the last of them white. It then switches to write mode
  // with an editor holding the text under the first line.
  Viewer->AreaCommands()->WhiteoutAndOverwrite();
  ASSERT_EQ(Viewer->EditModes()->Edits().Redacts.size(), 2 * lines);
  EXPECT_TRUE(Viewer->EditModes()->Edits().Redacts.last().White);
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emWrite);
  TTextSession *session = Viewer->EditModes()->PageEditor()->Session();
  ASSERT_TRUE(session->Editing());
  EXPECT_EQ(session->Editor()->toPlainText(), QStringLiteral("Page 1"));
  // The expected size is 80% of the first line's height, rounded and clamped to 4..300. For
  // example, a 20-point line gives 16.
  EXPECT_EQ(session->Settings.Size, std::clamp(int(std::lround((line.Bottom - line.Top) * 0.8)), 4, 300));
}

TEST_F(ViewerAreasTest, TextFromAnAreaNeedsSixteenPixelsAndGoesToTheClipboard) {
  PressMode(mdOcr);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emOcr);
  // The clipboard is seeded with "kept", so the later equality proves the recognised text replaced
  // it.
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  const QRect word = OnScreen(66, 730, 170, 772);
  // A drag of 15 x 15 pixels must neither run recognition nor show a message.
  Drag(word.topLeft(), word.topLeft() + QPoint(15, 15));
  EXPECT_TRUE(OcrShown.isEmpty());
  EXPECT_TRUE(Messages.isEmpty()) << "15 x 15 pixels do nothing";
  Drag(word.topLeft(), word.bottomRight());
  ASSERT_EQ(OcrShown.size(), 1) << Messages.join(u'\n').toStdString();
  EXPECT_TRUE(OcrShown[0].contains(QStringLiteral("Page"))) << OcrShown[0].toStdString();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), OcrShown[0]);
  // Reading text from an area leaves no redaction and does not mark the document dirty.
  EXPECT_TRUE(Viewer->EditModes()->Edits().Redacts.isEmpty() && !Viewer->IsDirty()) << "the document is not changed";
  // An empty part of the page: the explanation instead.
  Drag(QPoint(300, 600), QPoint(360, 660));
  // A blank region gives the no-text explanation instead of a result.
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kNoTextCouldRecognized)});
}

TEST_F(ViewerAreasTest, SignaturePlacementHandsTheRectangleToTheSigning) {
  QList<TSignPlace> placed;
  // The stub records each placement and checks that the name set in the Signature stub reached the
  // signing.
  Viewer->AreaCommands()->Dialogs.Sign = [&placed](const TSignPlace &place, const TSignChoice &choice) {
    placed << place;
    EXPECT_EQ(choice.SignerName, QStringLiteral("Jan Novak"));
  };
  // Decides whether the Signature dialog stub confirms. The stub is false for the first drags,
  // then true.
  bool accept = false;
  Viewer->AreaCommands()->Dialogs.Signature = [&accept](TSignChoice &choice) {
    choice.SignerName = QStringLiteral("Jan Novak");
    return accept;
  };
  // Moves to page index 1, so the placement's page index is checked against a nonzero value.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_PageDown);
  ASSERT_EQ(Viewer->PageView()->PageIndex(), 1);
  PressMode(mdCert);
  ASSERT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emCertSign);
  Drag(QPoint(100, 100), QPoint(123, 140));
  // Neither of these drags places anything. This one opens the dialog, which the stub cancels
  // because accept is false.
  Drag(QPoint(100, 100), QPoint(200, 160));  // the dialog is cancelled
  EXPECT_TRUE(placed.isEmpty());
  // After a cancel the mode stays, so the user can drag again.
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emCertSign);
  accept = true;
  // Dragged from bottom-right to top-left, to check that the rectangle handed over is normalized.
  Drag(QPoint(200, 160), QPoint(100, 100));
  ASSERT_EQ(placed.size(), 1);
  EXPECT_EQ(placed[0].PageIndex, 1);
  // Screen y 100 lies higher on the page than y 160, so a.Y is the larger y and b.Y the smaller.
  const TPointF a = ScreenToPage(Viewer->PageView()->View(), 100, 100), b = ScreenToPage(Viewer->PageView()->View(), 200, 160);
  EXPECT_NEAR(placed[0].Rect.left(), a.X, 0.5);
  EXPECT_NEAR(placed[0].Rect.right(), b.X, 0.5);
  EXPECT_NEAR(placed[0].Rect.top(), b.Y, 0.5) << "normalized: top holds the lower y";
  EXPECT_NEAR(placed[0].Rect.bottom(), a.Y, 0.5);
  // A completed placement returns the editor to the arrow mode.
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emArrow);
}

TEST_F(ViewerAreasTest, SignatureModeIsRefusedForASignedDocument) {
  // Answering that the document is already signed makes pressing the certificate mode fall back to
  // arrow.
  Viewer->AreaCommands()->Dialogs.AlreadySigned = [] { return true; };
  PressMode(mdCert);
  EXPECT_EQ(Viewer->EditModes()->PageEditor()->Modes.Mode(), emArrow);
}

TEST_F(ViewerAreasTest, RecognisedDocumentReplacesTheViewUntilUndo) {
  // A scan, a scan with a typed line on it, and a page of text.
  const QString scans = Folder + QStringLiteral("/scans.pdf"), typed = Folder + QStringLiteral("/typed.pdf");
  // Two scanned pages, the second with a typed line on it (the true flag), followed below by a
  // page of real text.
  WriteScanPdf(scans, {TScanPage{{QStringLiteral("Dobrý den Praha")}}, TScanPage{{QStringLiteral("Kniha")}, 0, 0, 0, true}});
  WriteAll(typed, MakeSimplePdf(1));
  const QString scan = Folder + QStringLiteral("/scan.pdf");
  // qpdf joins both files into one three-page scan.pdf, opened next.
  RunQpdf(QStringList{QStringLiteral("--empty"), QStringLiteral("--pages"), scans, typed, QStringLiteral("--"), scan});
  Viewer->OpenDocument(scan);
  ASSERT_EQ(Session->Pages().Count(), 3);
  Messages.clear();
  Viewer->Frame()->RefreshMenu();
  ASSERT_TRUE(Viewer->Frame()->MenuItem(msg::kRecognizeTextInEntire)->isEnabled());
  Viewer->Frame()->MenuItem(msg::kRecognizeTextInEntire)->trigger();
  // One message: 2 of 3 pages recognised, then a blank line (CRLF CRLF) and page 3 named as
  // already having text.
  ASSERT_EQ(Messages, QStringList{Format(MsgText(msg::kDoneRecognizedPagesN), {2, 3}) + QStringLiteral("\r\n\r\n") +
                                  Format(MsgText(msg::kNotRecognized), {Format(MsgText(msg::kHasText), {QStringLiteral("3")})})})
      << "the scan with a typed line is read too, and the page of text is named as skipped";
  // The session's first page now comes from a new recognised file rather than the scan.
  const QString recognised = Session->Pages().Items(0).SourceFile;
  EXPECT_NE(recognised, scan);
  // A fresh document over the recognised file must find the scanned words as real text.
  EXPECT_TRUE(TPdfDocument(recognised, QString()).PageText(0).contains(QStringLiteral("Praha")));
  EXPECT_TRUE(Viewer->IsDirty());
  // Undo points the page back at the original scan.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Session->Pages().Items(0).SourceFile, scan);

  // Every page has text now: nothing to do.
  Messages.clear();
  Viewer->OpenDocument(recognised);
  // Messages are cleared again after opening, so only RecognizeDocument's answer is compared.
  Messages.clear();
  Viewer->AreaCommands()->RecognizeDocument();
  EXPECT_EQ(Messages, QStringList{MsgText(msg::kThisDocumentAlreadyContains)});
}

TEST_F(ViewerAreasTest, SearchingAScanOffersItsRecognitionOnce) {
  Viewer->SearchBar()->Edit()->setText(QStringLiteral("Page"));
  QTest::keyClick(Viewer->SearchBar()->Edit(), Qt::Key_Return);
  // The fixture's document has text, so searching in it must not offer recognition.
  EXPECT_FALSE(Messages.contains(MsgText(msg::kOcrNoSearchableText))) << "a document with text offers nothing";
  const QString scan = Folder + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {TScanPage{{QStringLiteral("Praha")}}});
  Viewer->OpenDocument(scan);
  Messages.clear();
  // Two searches run on the scan. The offer may appear only on the first, and recognition does not
  // run, as the unchanged source file below shows.
  for (const char *typed : {"P", "Pr"}) {
    Viewer->SearchBar()->Edit()->setText(QString::fromLatin1(typed));
    QTest::keyClick(Viewer->SearchBar()->Edit(), Qt::Key_Return);
  }
  ASSERT_FALSE(Messages.isEmpty());
  EXPECT_EQ(Messages.first(), MsgText(msg::kOcrNoSearchableText));
  EXPECT_EQ(Messages.count(MsgText(msg::kOcrNoSearchableText)), 1) << "declined, and not asked again";
  EXPECT_EQ(Session->Pages().Items(0).SourceFile, scan);
}

// A question raised while typing would take the next letters as its answer
// ("y" of "February" said yes): the offer waits for the search to be run.
TEST_F(ViewerAreasTest, TypingIntoTheSearchBoxOfAScanIsNeverInterrupted) {
  // The same typing check runs in both languages.
  for (const TLanguage language : {TLanguage::lgEN, TLanguage::lgCS}) {
    SetLanguage(language);
    const QString scan = Folder + QStringLiteral("/scan-%1.pdf").arg(int(language));
    WriteScanPdf(scan, {TScanPage{{QStringLiteral("Praha")}}});
    Viewer->OpenDocument(scan);
    Messages.clear();
    // Any confirmation is answered yes. A question raised while typing would therefore start
    // recognition and leave its text in Messages.
    Viewer->AskMsg = [this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Messages.append(text);
      return kind == mtConfirmation ? int(mrYes) : int(mrOk);  // as a "y" typed into the question would
    };
    Viewer->SearchBar()->Edit()->clear();
    Viewer->SearchBar()->Edit()->setFocus();
    // keyClicks sends the letters one by one, as typing would. processEvents then flushes anything
    // queued by them.
    QTest::keyClicks(Viewer->SearchBar()->Edit(), QStringLiteral("February"));
    QApplication::processEvents();
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    EXPECT_EQ(Viewer->SearchBar()->Edit()->text(), QStringLiteral("February"));
    EXPECT_EQ(Session->Pages().Items(0).SourceFile, scan) << "no recognition started while typing";
    EXPECT_FALSE(Viewer->IsDirty());
  }
  SetLanguage(TLanguage::lgCS);
}

TEST_F(ViewerAreasTest, RecognisingASignedDocumentAsksFirst) {
  const QString signedPdf = Folder + QStringLiteral("/signed.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf")), signedPdf));
  Viewer->OpenDocument(signedPdf);
  QStringList asked;
  // Every confirmation is answered no, so the recognition must stop at its question.
  Viewer->AskMsg = [&asked](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
    asked << text;
    return kind == mtConfirmation ? int(mrNo) : int(mrOk);
  };
  Viewer->AreaCommands()->RecognizeDocument();
  // Exactly one question, the signed-document warning, is asked. Declined, it leaves the page's
  // source file unchanged.
  EXPECT_EQ(asked, QStringList{MsgText(msg::kThisDocumentCarriesDigital)}) << "declined: nothing runs";
  EXPECT_EQ(Session->Pages().Items(0).SourceFile, signedPdf);
}

}  // namespace
