// The viewer's right-hand panel (bookmarks, outline, attachments) and form
// filling in place, on the real window over generated documents.

#include "ViewerWindowFixture.h"
#include "uViewerFrame.h"
#include "uSidePanel.h"

#include "uAboutForm.h"
#include "uFormat.h"
#include "uMsgIds.h"
#include "uPdfSign.h"
#include "uTiles.h"
#include "uPageGeometry.h"
#include "uViewerFormFields.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>

#include <vector>

using namespace korvane::test;

namespace {

// Fixture for the side-panel and form-filling cases: helpers read the panel's tree as indented
// text, find tree rows, and click tiles or page points on the real window.
class ViewerPanelsTest : public TViewerWindowTest {
protected:
  // The hooks are reset before the base teardown, so a hook installed by one case does not reach
  // the next. The attachment case installs lambdas that capture its own locals by reference, and
  // those must not be left behind once that case ends.
  void TearDown() override {
    AttachmentHooks() = {};
    TViewerWindowTest::TearDown();
  }
  // Walks every item in QTreeWidgetItemIterator's pre-order and prefixes two spaces per ancestor,
  // found by climbing parent(). A section under a top-level chapter has depth 1 and comes out as "
  // Oddil 2.1", so one list compares both order and nesting.
  QStringList TreeTexts() const {
    QStringList texts;
    QTreeWidget *tree = Viewer->SidePanel()->Tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      int depth = 0;
      for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) ++depth;
      texts << QString(depth * 2, u' ') + (*it)->text(0);
    }
    return texts;
  }
  // Returns the first item, in the same pre-order, whose column-0 text equals text exactly,
  // without the indent that TreeTexts adds. Returns nullptr when no item matches, which callers
  // check with ASSERT_NE before use.
  QTreeWidgetItem *TreeItem(const QString &text) const {
    for (QTreeWidgetItemIterator it(Viewer->SidePanel()->Tree()); *it; ++it)
      if ((*it)->text(0) == text) return *it;
    return nullptr;
  }
  // Clicks 5 pixels in from the top-left corner of the tile's panel widget, a point taken to lie
  // inside every tile.
  void ClickTile(TTile *tile) { QTest::mouseClick(tile->Panel(), Qt::LeftButton, {}, QPoint(5, 5)); }
  // A click on a point of the page given in page space.
  void ClickPage(double x, double y) {
    // Maps the page point through PageToScreen with the current view, then adds ImagePos, where
    // the page image sits inside the page area. ClickPage(200, 612), for example, lands in the
    // middle of FormPdf's City field (100..300 x 600..624).
    QTest::mouseClick(Viewer->PageView()->PageArea(), Qt::LeftButton, {}, PageToScreen(Viewer->PageView()->View(), x, y) + Viewer->PageView()->ImagePos());
  }
};

// An outline of two chapters, the second with a section below it.
QByteArray NestedOutlinePdf() {
  // The references treat the entries as objects numbered 1, 2, … in list order. The chapters point
  // at page objects 3 and 4 (page indices 0 and 1), and the section points at object 5, index 2,
  // which is the page the outline click is expected to reach. The /Count values match the three
  // entries and the one child.
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 3 >>",
      "<< /Title (Kapitola 1) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (Kapitola 2) /Parent 6 0 R /Prev 7 0 R /First 9 0 R /Last 9 0 R /Count 1 /Dest [4 0 R /Fit] >>",
      "<< /Title (Oddil 2.1) /Parent 8 0 R /Dest [5 0 R /Fit] >>",
  });
}

// A text field City (100..300 x 600..624), a check box Agree
// (100..120 x 550..570) with its two appearances, and a field Code
// (100..300 x 500..524) that takes at most three characters.
QByteArray FormPdf() {
  // The checked appearance fills a square from 3 to 17 inside the 20-point box. Its byte size goes
  // into /Length so the stream length is exact. The Off appearance is an empty stream, so an
  // unfilled box renders no dark pixels.
  const QByteArray yes = "0 g 3 3 14 14 re f";
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 6 0 R 9 0 R] /DR << /Font << /Helv 5 0 R >> >> "
      "/DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 6 0 R 9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (City) /Rect [100 600 300 624] /P 3 0 R /F 4 "
      "/DA (/Helv 14 Tf 0 g) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /Rect [100 550 120 570] /P 3 0 R /F 4 /V /Off /AS /Off "
      "/MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /AP << /N << /Yes 7 0 R /Off 8 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + QByteArray::number(yes.size()) + " >>\nstream\n" +
          yes + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Code) /MaxLen 3 /Rect [100 500 300 524] /P 3 0 R /F 4 "
      "/DA (/Helv 14 Tf 0 g) >>",
  });
}

// A text field (City) and a radio group (Size) of three buttons S, M, L in a row.
QByteArray RadioFormPdf() {
  const QByteArray on = "0 g 5 5 10 10 re f";
  // Builds one widget kid of field object 8. Each button is 20 points wide starting at left,
  // giving S at 100..120, M at 140..160 and L at 180..200, all at 550..570. Every kid shares the
  // on appearance 6 and the off appearance 7 under its own state name, so a press at (110, 560)
  // hits S.
  auto button = [](const char *state, int left) {
    return "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [" + QByteArray::number(left) + " 550 " +
           QByteArray::number(left + 20) + " 570] /P 3 0 R /F 4 /AS /Off /MK << /CA (l) >> /DA (/ZaDb 0 Tf 0 g) " +
           "/AP << /N << /" + state + " 6 0 R /Off 7 0 R >> >> >>";
  };
  return BuildClassicPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R] /DR << /Font << /Helv 5 0 R >> >> "
      "/DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 9 0 R 10 0 R 11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (City) /Rect [100 600 300 624] /P 3 0 R /F 4 "
      "/DA (/Helv 14 Tf 0 g) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + QByteArray::number(on.size()) + " >>\nstream\n" +
          on + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
      "<< /FT /Btn /Ff 49152 /T (Size) /V /Off /Kids [9 0 R 10 0 R 11 0 R] >>",
      button("S", 100),
      button("M", 140),
      button("L", 180),
  });
}

// Asks qpdf for only the acroform part of its JSON and maps each field's fullname to its value,
// with every "u:" removed so a text value compares as plain text. Names such as /Yes are kept as
// they are. If qpdf's output does not parse, the map is empty and value() yields an empty string.
QHash<QString, QString> FieldValues(const QString &file) {
  const TRunResult r =
      RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), file});
  QHash<QString, QString> values;
  for (const QJsonValue &f : QJsonDocument::fromJson(r.Output).object()["acroform"].toObject()["fields"].toArray())
    values.insert(f.toObject()["fullname"].toString(), f.toObject()["value"].toString().remove(QStringLiteral("u:")));
  return values;
}

// Dark pixels of a page region (PDF points from the lower-left corner) in
// pdftoppm's rendering at 72 dpi.
int DarkPixels(const QString &file, const QRect &pdfRect) {
  // pdftoppm with -singlefile writes prefix.png. At 72 dpi one pixel is one point, so PDF
  // coordinates index the image directly.
  const QString prefix = NewTempDir(QStringLiteral("ppm")) + QStringLiteral("/p");
  RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                          QStringLiteral("-singlefile"), file, prefix});
  const QImage image(prefix + QStringLiteral(".png"));
  int dark = 0;
  // Both bounds are inclusive. QRect(102, 552, 16, 16) scans x 102..117 and y 552..567, 256 pixels
  // inside the 100..120 box. Rows are flipped with height-1-y because image rows count from the
  // top and PDF y from the bottom. A gray value under 100 counts as dark.
  for (int x = pdfRect.left(); x <= pdfRect.right(); ++x)
    for (int y = pdfRect.top(); y <= pdfRect.bottom(); ++y)
      if (qGray(image.pixel(x, image.height() - 1 - y)) < 100) ++dark;
  return dark;
}

}  // namespace

// Mode tile 1 opens the outline and tile 0 the bookmarks. Clicking the centre of the section's
// visual row must turn to page index 2, its destination.
TEST_F(ViewerPanelsTest, OutlineShowsTheTreeAndGoesToItsPages) {
  OpenNew(QStringLiteral("nested.pdf"), NestedOutlinePdf());
  ClickTile(Viewer->SidePanel()->ModeTiles()[1]);
  ASSERT_EQ(Viewer->SidePanel()->Mode(), pmOutline);
  EXPECT_TRUE(Viewer->SidePanel()->Panel()->isVisible());
  EXPECT_EQ(TreeTexts(), (QStringList{QStringLiteral("Kapitola 1"), QStringLiteral("Kapitola 2"), QStringLiteral("  Oddil 2.1")}));
  QTreeWidgetItem *section = TreeItem(QStringLiteral("Oddil 2.1"));
  ASSERT_NE(section, nullptr);
  const QRect row = Viewer->SidePanel()->Tree()->visualItemRect(section);
  QTest::mouseClick(Viewer->SidePanel()->Tree()->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 2);
  // The bookmark panel holds only the user's own marks; Esc closes it.
  ClickTile(Viewer->SidePanel()->ModeTiles()[0]);
  EXPECT_EQ(Viewer->SidePanel()->Mode(), pmBookmarks);
  EXPECT_TRUE(Viewer->SidePanel()->EmptyLabel()->isVisible());
  // Only the first ten characters of the message are compared, so the label may go on past the
  // message's opening.
  EXPECT_TRUE(Viewer->SidePanel()->EmptyLabel()->text().startsWith(MsgText(msg::kNoBookmarksYetNavigate).left(10)));
  EXPECT_FALSE(Viewer->SidePanel()->DeleteTile()->Enabled());
  // Esc is sent to the page area, not to the panel, so the window's own key handling must close
  // the panel and leave the window open.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Escape);
  EXPECT_EQ(Viewer->SidePanel()->Mode(), pmNone);
  EXPECT_FALSE(Viewer->SidePanel()->Panel()->isVisible());
  EXPECT_TRUE(Viewer->isVisible()) << "Esc closed the panel, not the window";
}

// The page keys reach the pages from wherever the focus is unless a part
// keeps them: the outline keeps its movement keys also at its last entry,
// and a widget the window gained after it was built passes them on.
TEST_F(ViewerPanelsTest, PageKeysTurnPagesUnlessThePartWithTheFocusKeepsThem) {
  // The current entry is the last one in the tree, so Down, End, PageDown and Right have nowhere
  // to move. The page index must still stay the same.
  OpenNew(QStringLiteral("nested.pdf"), NestedOutlinePdf());
  Viewer->SidePanel()->SetMode(pmOutline);
  QTreeWidget *tree = Viewer->SidePanel()->Tree();
  tree->setFocus();
  tree->setCurrentItem(TreeItem(QStringLiteral("Oddil 2.1")));
  const int shown = Viewer->PageView()->PageIndex();
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right}) {
    QTest::keyClick(tree, key);
    EXPECT_EQ(Viewer->PageView()->PageIndex(), shown) << "key " << key;
  }

  // The label is parented to the viewer after it was built, and StrongFocus lets it hold the
  // focus. PageDown must then reach shown+1 and Home page 0.
  auto *late = new QLabel(QStringLiteral("late"), Viewer.get());
  late->setFocusPolicy(Qt::StrongFocus);
  late->show();
  late->setFocus();
  QTest::keyClick(late, Qt::Key_PageDown);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), shown + 1);
  QTest::keyClick(late, Qt::Key_Home);
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
}

TEST_F(ViewerPanelsTest, BookmarkAddedRenamedAndSavedBecomesPartOfTheOutline) {
  OpenNew(QStringLiteral("outline.pdf"), OutlinePdf());
  Target = Folder + QStringLiteral("/ulozeno.pdf");
  Viewer->SidePanel()->SetMode(pmBookmarks);
  // GoToPage(1) is index 1, so the new bookmark's default title is kPageN formatted with 2, the
  // one-based page number.
  Viewer->GoToPage(1);
  ClickTile(Viewer->SidePanel()->AddTile());
  ASSERT_EQ(TreeTexts(), QStringList{Format(MsgText(msg::kPageN), {2})});
  auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr) << "the new bookmark's title is open for renaming";
  editor->selectAll();
  // The typed title carries leading and trailing spaces. The tree is expected to show it trimmed.
  QTest::keyClicks(editor, QStringLiteral("  Moje poznamka "));
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets the events queued when the editor closes run before the tree is read.
  QApplication::processEvents();
  EXPECT_EQ(TreeTexts(), QStringList{QStringLiteral("Moje poznamka")});
  EXPECT_TRUE(Viewer->SidePanel()->DeleteTile()->Enabled());
  EXPECT_TRUE(Viewer->IsDirty());

  // F2 with an empty text keeps the title.
  Viewer->SidePanel()->Tree()->setFocus();
  QTest::keyClick(Viewer->SidePanel()->Tree(), Qt::Key_F2);
  editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  // Clearing the editor and pressing Return must keep the previous title rather than store an
  // empty one.
  editor->clear();
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(TreeTexts(), QStringList{QStringLiteral("Moje poznamka")});

  // RefreshMenu runs before trigger so the action reflects the current document state.
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  ASSERT_TRUE(QFile::exists(Target)) << Messages.join(u'\n').toStdString();
  TPdfDocument saved(Target, QString());
  QStringList outline;
  // Each outline entry is written as title@page index. The document's two chapters stay first, and
  // the user's bookmark follows at index 1.
  for (const TPdfOutlineItem &item : saved.Outline()) outline << QStringLiteral("%1@%2").arg(item.Title).arg(item.Page);
  EXPECT_EQ(outline, (QStringList{QStringLiteral("Kapitola 1@0"), QStringLiteral("Kapitola 2@1"),
                                  QStringLiteral("Moje poznamka@1")}));
  // qpdf --check exits 0 only for a file it finds structurally sound.
  const TRunResult check = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), Target});
  EXPECT_EQ(check.ExitCode, 0) << check.Output.toStdString();
}

TEST_F(ViewerPanelsTest, OnlyUserBookmarksAreDeletedAndUndoBringsThemBack) {
  OpenNew(QStringLiteral("outline.pdf"), OutlinePdf());
  Viewer->SidePanel()->SetMode(pmBookmarks);
  // AddBookmark opens the title editor; Return accepts the default title.
  Viewer->SidePanel()->AddBookmark();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(TreeTexts().size(), 1);
  Viewer->SidePanel()->Tree()->setCurrentItem(Viewer->SidePanel()->Tree()->topLevelItem(0));
  Viewer->SidePanel()->Tree()->setFocus();
  QTest::keyClick(Viewer->SidePanel()->Tree(), Qt::Key_Delete);
  EXPECT_TRUE(TreeTexts().isEmpty());
  // Ctrl+Z goes to the page area, so undo of the deletion is the window's command and not the
  // tree's.
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TreeTexts().size(), 1);
  // The document's own entries stay whatever is selected.
  Viewer->SidePanel()->SetMode(pmOutline);
  Viewer->SidePanel()->Tree()->setCurrentItem(Viewer->SidePanel()->Tree()->topLevelItem(0));
  // With a document outline entry current, DeleteBookmark must leave both entries in place.
  Viewer->SidePanel()->DeleteBookmark();
  EXPECT_EQ(TreeTexts().size(), 2);
}

TEST_F(ViewerPanelsTest, AttachmentsAreListedUnderSafeNamesAndSavedWhereTheUserChooses) {
  SetLanguage(TLanguage::lgCS);
  OpenNew(QStringLiteral("prilohy.pdf"),
          BuildAttachmentsPdf({{"faktura.xml", "<faktura/>"}, {"../../x.txt", "climbing"}, {"/tmp/abs.sh", "#!"}}));
  Viewer->Frame()->MenuItem(msg::kDocumentAttachments)->trigger();
  ASSERT_EQ(Viewer->SidePanel()->Mode(), pmAttachments);
  EXPECT_EQ(TreeTexts(), (QStringList{QStringLiteral("faktura.xml"), QStringLiteral("x.txt"), QStringLiteral("abs.sh")}));
  // Nothing is selected yet, so the save tile starts disabled.
  EXPECT_FALSE(Viewer->SidePanel()->SaveTile()->Enabled());
  const QString chosen = NewTempDir(QStringLiteral("chosen"));
  QStringList proposed;
  // The hook records the path proposed in the document's folder and answers with the same file
  // name in the chosen directory, so the save lands there.
  AttachmentHooks().AskTarget = [&](QWidget *, const QString &path) {
    proposed << path;
    return chosen + u'/' + QFileInfo(path).fileName();
  };
  Viewer->SidePanel()->Tree()->setCurrentItem(TreeItem(QStringLiteral("x.txt")));
  ASSERT_TRUE(Viewer->SidePanel()->SaveTile()->Enabled());
  ClickTile(Viewer->SidePanel()->SaveTile());
  EXPECT_EQ(proposed, QStringList{Folder + QStringLiteral("/x.txt")});
  EXPECT_EQ(ReadAll(chosen + QStringLiteral("/x.txt")), QByteArray("climbing"));
  // Nothing may appear two folders above Folder, where the attachment's raw name points.
  EXPECT_FALSE(QFile::exists(QDir(Folder).absoluteFilePath(QStringLiteral("../../x.txt"))));

  // Enter opens it after the question.
  QStringList opened;
  AttachmentHooks().OpenFile = [&](const QString &path) {
    opened << path;
    return true;
  };
  // mrYes answers the question asked before the attachment is opened.
  SessionAnswer = mrYes;
  Viewer->SidePanel()->Tree()->setFocus();
  QTest::keyClick(Viewer->SidePanel()->Tree(), Qt::Key_Return);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QFileInfo(opened[0]).fileName(), QStringLiteral("x.txt"));
  EXPECT_EQ(ReadAll(opened[0]), QByteArray("climbing"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0) << "Enter in the tree is not the viewer's navigation";

  // A document without attachments says so.
  OpenNew(QStringLiteral("plain.pdf"), MakeSimplePdf(1));
  EXPECT_TRUE(Viewer->SidePanel()->EmptyLabel()->isVisible());
  EXPECT_TRUE(Viewer->SidePanel()->EmptyLabel()->text().startsWith(MsgText(msg::kThisDocumentHasNoAttachments).left(10)));
}

TEST_F(ViewerPanelsTest, TextFieldAndCheckBoxFilledInPlaceAreSavedIntoTheFile) {
  OpenNew(QStringLiteral("form.pdf"), FormPdf());
  Target = Folder + QStringLiteral("/vyplneno.pdf");
  // (200, 612) is the centre of the City field.
  ClickPage(200, 612);
  ASSERT_TRUE(Viewer->PageView()->ShownDocument()->FormFocused());
  // "Praha 4" then Backspace then "5" leaves "Praha 5", which the saved file must carry.
  QTest::keyClicks(Viewer->PageView()->PageArea(), QStringLiteral("Praha 4"));
  QTest::keyClick(Viewer->PageView()->PageArea(), Qt::Key_Backspace);
  QTest::keyClicks(Viewer->PageView()->PageArea(), QStringLiteral("5"));
  EXPECT_TRUE(Viewer->IsDirty());
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0) << "typing into a field is not the viewer's navigation";
  // A press on the check box at (110, 560) turns it on, and the save must record /Yes.
  ClickPage(110, 560);
  // Clicking beside the fields takes the focus out of them.
  ClickPage(400, 300);
  EXPECT_FALSE(Viewer->PageView()->ShownDocument()->FormFocused());

  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  ASSERT_TRUE(QFile::exists(Target)) << Messages.join(u'\n').toStdString();
  const QHash<QString, QString> values = FieldValues(Target);
  EXPECT_EQ(values.value(QStringLiteral("City")), QStringLiteral("Praha 5"));
  EXPECT_EQ(values.value(QStringLiteral("Agree")), QStringLiteral("/Yes"));
  const TRunResult text = RunProgram(QStringLiteral("pdftotext"), {Target, QStringLiteral("-")});
  EXPECT_TRUE(text.Output.contains("Praha 5")) << text.Output.toStdString();
  // The saved box must show the filled check appearance. The original file must show no dark
  // pixels there, because its box uses the empty Off stream.
  EXPECT_GT(DarkPixels(Target, QRect(102, 552, 16, 16)), 50) << "the box shows its check";
  EXPECT_EQ(DarkPixels(Folder + QStringLiteral("/form.pdf"), QRect(102, 552, 16, 16)), 0);
}

// The form signed by a key made with openssl (the signature written by the
// program's writer, the CMS by openssl cms -sign).
QByteArray SignedFormPdf(const QString &dir) {
  // Makes a self-signed certificate and an unencrypted key (-nodes) in dir, both used by the
  // signing callback below.
  RunProgram(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Podepisujici",
                                         "-days", "2", "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem"});
  TSignOptions options;
  options.SignerName = QStringLiteral("Podepisujici");
  // BuildSignedPdf hands the callback the two signed byte ranges. They are joined, signed in
  // binary mode as DER CMS, and the CMS bytes are returned to be placed in the signature.
  return BuildSignedPdf(ParsePdfForUpdate(FormPdf()), options, [&](const QByteArray &r1, const QByteArray &r2) {
    WriteAll(dir + "/data.bin", r1 + r2);
    RunProgram(QStringLiteral("openssl"), {"cms", "-sign", "-binary", "-outform", "DER", "-in", dir + "/data.bin",
                                           "-signer", dir + "/cert.pem", "-inkey", dir + "/key.pem", "-out",
                                           dir + "/cms.der"});
    return ReadAll(dir + "/cms.der");
  });
}

TEST_F(ViewerPanelsTest, AFormFilledAfterSigningIsAppendedAndTheSignatureHolds) {
  const QByteArray signedForm = SignedFormPdf(NewTempDir(QStringLiteral("klic")));
  const QString source = OpenNew(QStringLiteral("podepsany-formular.pdf"), signedForm);
  // The signature must validate before any edit, so a later failure points at the save.
  ASSERT_TRUE(RunProgram(QStringLiteral("pdfsig"), {source}).Output.contains("Signature is Valid."));
  Target = Folder + QStringLiteral("/vyplneno.pdf");
  ClickPage(200, 612);
  ASSERT_TRUE(Viewer->PageView()->ShownDocument()->FormFocused());
  QTest::keyClicks(Viewer->PageView()->PageArea(), QStringLiteral("Brno"));
  ClickPage(400, 300);
  EXPECT_TRUE(Viewer->IsDirty());

  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  ASSERT_TRUE(QFile::exists(Target)) << Messages.join(u'\n').toStdString();
  EXPECT_FALSE(Messages.contains(MsgText(msg::kSignatureLost))) << "filling a form permitted by the signature loses nothing";
  const QByteArray saved = ReadAll(Target);
  // The saved file must begin with every signed byte and be longer, so the change was appended
  // after the signed range. pdfsig then still validates it and reports that the signature does not
  // cover the whole document.
  EXPECT_TRUE(saved.startsWith(signedForm)) << "the signed bytes were rewritten";
  EXPECT_GT(saved.size(), signedForm.size());
  EXPECT_EQ(FieldValues(Target).value(QStringLiteral("City")), QStringLiteral("Brno"));
  const TRunResult pdfsig = RunProgram(QStringLiteral("pdfsig"), {Target});
  EXPECT_TRUE(pdfsig.Output.contains("Signature Validation: Signature is Valid.")) << pdfsig.Output.constData();
  EXPECT_TRUE(pdfsig.Output.contains("Not total document signed")) << pdfsig.Output.constData();
}

// The engine keeps a field to its maximum length: the character over it is
// dropped and the value typed before stays.
TEST_F(ViewerPanelsTest, ACharacterOverTheFieldsLengthLeavesTheValue) {
  OpenNew(QStringLiteral("form.pdf"), FormPdf());
  Target = Folder + QStringLiteral("/kod.pdf");
  // (200, 512) is the centre of Code, whose /MaxLen is 3. Typing "ABCD" must therefore leave
  // "ABC".
  ClickPage(200, 512);
  ASSERT_TRUE(Viewer->PageView()->ShownDocument()->FormFocused());
  QTest::keyClicks(Viewer->PageView()->PageArea(), QStringLiteral("ABCD"));
  EXPECT_EQ(Viewer->PageView()->PageIndex(), 0);
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_EQ(FieldValues(Target).value(QStringLiteral("Code")), QStringLiteral("ABC"));
}

// A page view stand-in for the form-filling overlay: one page of the form
// document, shown unturned at 1:1 a little inside the page area.
class TStillPageHost : public TPageViewHost {
public:
  // Opens the form file as its own document. The overlay reads and writes field values through
  // ShownDocument, so SaveAs on Doc captures them.
  explicit TStillPageHost(const QString &file) : Doc(file, QString()) {}
  int ShownIndex() const override { return 0; }
  int ShownSourcePage() const override { return 0; }
  TPdfDocument *ShownDocument() override { return &Doc; }
  bool ShownDocumentOpen() const override { return true; }
  const TPageView &ShownView() const override { return View; }
  // The page image is placed at Origin with the page's size in points. At maps a page point the
  // same way: PageToScreen with View, plus Origin.
  QRect ShownImage() const override { return {Origin, QSize(595, 842)}; }
  // Only counts renders, so a case can check that changes asked for a redraw.
  void RenderAgain() override { ++Renders; }
  void ComposeAgain() override {}
  void ShowStatus(const QString &text) override { Status = text; }
  QPoint At(double x, double y) const { return PageToScreen(View, x, y) + Origin; }

  TPdfDocument Doc;
  TPageView View{595, 842, 1, 0};
  QPoint Origin{30, 12};
  int Renders = 0;
  QString Status;
};

// Sends one KeyPress per character: the key code is the uppercase character's code and the text is
// the character itself. Key is called before the && so every character is still sent after one is
// refused. The result is true only if every key was taken.
bool TypeInto(TPageOverlay &overlay, const QString &text) {
  bool taken = true;
  for (const QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    taken = overlay.Key(&key) && taken;
  }
  return taken;
}

// The form-filling overlay on its own, without a window or an organizer:
// it takes presses and keys only for the form's fields, and tells when a
// value changed or was refused.
TEST(FormFieldsOverlay, TakesPressesAndKeysOnlyForTheFormsFields) {
  EnsureApp();
  const QString file = NewTempDir() + QStringLiteral("/form.pdf");
  WriteAll(file, FormPdf());
  TStillPageHost host(file);
  TFormFieldsOverlay overlay(host);
  QSignalSpy pressed(&overlay, &TFormFieldsOverlay::FieldPressed);
  QSignalSpy changed(&overlay, &TFormFieldsOverlay::ValueChanged);
  // Without a focused field, no key and no press or release outside a field is taken. A Release
  // with no Press before it is refused.
  EXPECT_FALSE(TypeInto(overlay, QStringLiteral("x"))) << "no field has the focus";
  EXPECT_FALSE(overlay.Press(host.At(400, 300))) << "beside the fields";
  EXPECT_FALSE(overlay.Press(QPoint(5, 5))) << "beside the page";
  EXPECT_FALSE(overlay.Release(host.At(400, 300))) << "no press runs";

  // A press, drag and release inside City are all taken. They emit FieldPressed once and give
  // focus, but no ValueChanged.
  ASSERT_TRUE(overlay.Press(host.At(200, 612)));
  EXPECT_TRUE(overlay.Drag(host.At(210, 612)));
  EXPECT_TRUE(overlay.Release(host.At(210, 612)));
  EXPECT_EQ(pressed.count(), 1);
  EXPECT_EQ(changed.count(), 0) << "a text field changes when typed into, not when pressed";
  ASSERT_TRUE(overlay.FieldFocused());
  EXPECT_TRUE(TypeInto(overlay, QStringLiteral("Brno")));
  // One ValueChanged per typed character, four for "Brno"; Backspace makes the fifth. The saved
  // value is then "Brn".
  EXPECT_EQ(changed.count(), 4);
  QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
  // Ctrl+A as a plain key event is refused here. Selecting a field's text goes through
  // SelectAllText, shown in the next case.
  EXPECT_FALSE(overlay.Key(&ctrlA)) << "the window's command keys stay the window's";
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  EXPECT_TRUE(overlay.Key(&backspace));
  EXPECT_EQ(changed.count(), 5);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The first Esc is taken and drops the focus. A second Esc finds no focused field and is
  // refused.
  EXPECT_TRUE(overlay.Key(&escape));
  EXPECT_FALSE(overlay.FieldFocused());
  EXPECT_FALSE(overlay.Key(&escape)) << "Esc leaves the field once";

  // A check box changes on the press.
  ASSERT_TRUE(overlay.Press(host.At(110, 560)));
  overlay.Release(host.At(110, 560));
  EXPECT_EQ(changed.count(), 6);
  EXPECT_GE(host.Renders, 8) << "every change is shown";
  EXPECT_TRUE(host.Status.isEmpty());
  const QString filled = file + QStringLiteral(".filled.pdf");
  host.Doc.SaveAs(filled);
  const QHash<QString, QString> values = FieldValues(filled);
  EXPECT_EQ(values.value(QStringLiteral("City")), QStringLiteral("Brn"));
  EXPECT_EQ(values.value(QStringLiteral("Agree")), QStringLiteral("/Yes"));
}

// Keys a reader expects inside form fields: Ctrl+A selects the field's own
// text (typing then replaces it), and the arrow keys move through a radio
// group, selecting the button they reach.
TEST(FormFieldsOverlay, CtrlASelectsTheFieldsTextAndArrowsMoveThroughARadioGroup) {
  EnsureApp();
  const QString file = NewTempDir() + QStringLiteral("/radio.pdf");
  WriteAll(file, RadioFormPdf());
  {
    TStillPageHost host(file);
    TFormFieldsOverlay overlay(host);
    EXPECT_FALSE(overlay.SelectAllText()) << "no field has the focus";
    ASSERT_TRUE(overlay.Press(host.At(200, 612)));
    overlay.Release(host.At(200, 612));
    ASSERT_TRUE(TypeInto(overlay, QStringLiteral("Brno")));
    EXPECT_TRUE(overlay.SelectAllText());
    // After SelectAllText, "Praha" replaces "Brno" instead of adding to it.
    ASSERT_TRUE(TypeInto(overlay, QStringLiteral("Praha")));
    host.Doc.SaveAs(file + QStringLiteral(".city.pdf"));
    EXPECT_EQ(FieldValues(file + QStringLiteral(".city.pdf")).value(QStringLiteral("City")), QStringLiteral("Praha"));
  }
  // Keys pressed after a click on S, and the button they end on (the group wraps).
  const struct {
    std::vector<Qt::Key> Keys;
    const char *Selected;
  } cases[] = {
      {{Qt::Key_Down}, "/M"},
      {{Qt::Key_Down, Qt::Key_Right}, "/L"},
      {{Qt::Key_Down, Qt::Key_Right, Qt::Key_Down}, "/S"},
      {{Qt::Key_Up}, "/L"},
      {{Qt::Key_Right, Qt::Key_Left}, "/S"},
  };
  int n = 0;
  for (const auto &c : cases) {
    TStillPageHost host(file);
    TFormFieldsOverlay overlay(host);
    ASSERT_TRUE(overlay.Press(host.At(110, 560)));
    overlay.Release(host.At(110, 560));
    for (Qt::Key k : c.Keys) {
      QKeyEvent key(QEvent::KeyPress, k, Qt::NoModifier);
      EXPECT_TRUE(overlay.Key(&key)) << c.Selected;
    }
    // n numbers the saved files so each case's result is read from its own file.
    const QString saved = file + QStringLiteral(".%1.pdf").arg(++n);
    host.Doc.SaveAs(saved);
    EXPECT_EQ(FieldValues(saved).value(QStringLiteral("Size")), QLatin1String(c.Selected)) << n;
  }
}
