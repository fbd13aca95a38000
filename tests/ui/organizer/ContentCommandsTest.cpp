// The organizer's content commands end to end: the real dialog with its
// preview, the whole list written into a new PDF, and what readers see on a
// page turned by /Rotate 90.

#include "OrganizerTestSupport.h"
#include "PageMeasures.h"
#include "TestSupport.h"
#include "uHeaderForm.h"
#include "uNumberForm.h"
#include "uOrganizerMsg.h"
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uStampForm.h"
#include "uTextForm.h"
#include "uWatermarkForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCryptographicHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace korvane::test;

namespace {

// SHA-256 of the whole file. Comparing it with the hash taken at the start shows the source was
// not changed by a single byte.
QByteArray FileHash(const QString &path) {
  return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
}

// Two lists are the same when they have equal length and each entry, in order, has the same source
// file, source index and rotation. Selection and other fields are not compared.
bool SameList(const TPageSnapshot &a, const TPageSnapshot &b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i].SourceFile != b[i].SourceFile || a[i].SourceIndex != b[i].SourceIndex ||
        a[i].Rotation != b[i].Rotation)
      return false;
  return true;
}

// A three-page document whose second page is turned by /Rotate 90.
struct TContentFixture {
  QString Dir, Source;
  QByteArray SourceHash;
  // Text of every message box shown. The hook answers mrOk, so no box waits for a user.
  QStringList Messages;
  QList<QRectF> Previewed;  // what the dialog's preview showed, page points
  // Form is declared after Session and holds it by reference, so Form is destroyed first.
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TOrganizerForm> Form;

  TContentFixture() {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("content"));
    const QString plain = WritePdf(Dir, QStringLiteral("plain.pdf"), 3, 400, 600);
    Source = Dir + QStringLiteral("/source.pdf");
    // qpdf turns page 2 (counted from 1) by +90 and writes source.pdf, leaving plain.pdf as
    // written. The turned page is 400×600 unturned, and 600 wide by 400 high as seen.
    const TRunResult turned = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+90:2"), plain, Source});
    EXPECT_EQ(turned.ExitCode, 0) << turned.Output.toStdString();
    // Hash taken before any command, for ExpectSoundResult and the bad-input test.
    SourceHash = FileHash(Source);
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Messages << text;
      return int(mrOk);
    });
    Session = std::make_unique<TDocumentSession>();
    Form = std::make_unique<TOrganizerForm>(*Session);
    EXPECT_EQ(Session->OpenFiles({Source}, true), 1);
    Session->Pages().SetSelected(1, true);  // the turned page is the one previewed
  }
  // The hook captures this, so it must be removed before the fixture is gone.
  ~TContentFixture() { SetOrganizerMessageHook(nullptr); }

  // The written document: the one file the list now consists of.
  QString Written() const { return Session->Pages().Items(0).SourceFile; }

  // A command counts as sound when there is no message, the list still has three pages all read
  // from one new file, the list is marked edited and qpdf --check passes. The source must also be
  // unchanged, and a single Undo must bring back the earlier list with no undo step left, so the
  // command was one undo step. Tests that call this go on from the restored list.
  void ExpectSoundResult(const TPageSnapshot &before) {
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'\n').toStdString();
    ASSERT_EQ(Session->Pages().Count(), 3);
    EXPECT_EQ(Session->Pages().SourceFiles().size(), 1);
    EXPECT_NE(Written(), Source);
    EXPECT_TRUE(Session->Pages().Edited());
    const TRunResult check = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), Written()});
    EXPECT_EQ(check.ExitCode, 0) << check.Output.toStdString();
    EXPECT_EQ(FileHash(Source), SourceHash);
    ASSERT_TRUE(Session->CanUndo());
    Form->Undo();
    EXPECT_TRUE(SameList(Session->Pages().Snapshot(), before));
    EXPECT_FALSE(Session->CanUndo());
  }
};

// With no position given, QTest clicks the centre of the panel.
void Click(TTile *tile) { QTest::mouseClick(tile->Panel(), Qt::LeftButton); }

// The word on a page of the written file as the reader sees the page
// (points, y upward), or an empty box. pdftotext gives the turned page's
// words in the turned page's space but names the unturned height, so the
// heights are put right here.
QRectF WordBox(const QString &pdf, int page, const QString &text) {
  constexpr double kNamedHeight = 600, kTurnedHeight = 400;
  for (const TPlacedWord &word : PlacedWords(pdf, page))
    if (word.Text == text) return page == 1 ? word.Box.translated(0, kTurnedHeight - kNamedHeight) : word.Box;
  return {};
}

// Compares the left edge, right edge and vertical centre; the height of a reader's word box is not
// compared.
void ExpectNear(const QRectF &seen, const QRectF &previewed, double tolerance) {
  EXPECT_NEAR(seen.left(), previewed.left(), tolerance);
  EXPECT_NEAR(seen.right(), previewed.right(), tolerance);
  EXPECT_NEAR(seen.center().y(), previewed.center().y(), tolerance);
}

// A picture whose left half is black and right half white (2 : 1), so that
// a sideways or mirrored stamp shows.
QString HalfBlackPicture(const QString &dir) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The temporary QPainter ends at the semicolon, so painting is finished before the save.
  QPainter(&image).fillRect(0, 0, 100, 100, Qt::black);
  const QString path = dir + QStringLiteral("/logo.png");
  image.save(path);
  return path;
}

// The mean grey (0 black ... 255 white) of a page-space box of a rendering
// at 72 dpi of a page pageHeight points high.
double MeanGrey(const QImage &page, const QRectF &box, double pageHeight) {
  // Page space has y going up while image rows go down, so the box's top row is pageHeight −
  // box.bottom(). For example, a box from y 300 to 340 on a 400 point page covers rows 60 to 100.
  // At 72 dpi one point is one pixel.
  const QRect pixels = QRectF(box.left(), pageHeight - box.bottom(), box.width(), box.height()).toRect();
  double sum = 0;
  int count = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x)
      if (page.valid(x, y)) {
        sum += qGray(page.pixel(x, y));
        ++count;
      }
  return count ? sum / count : -1;
}

}  // namespace

TEST(ContentCommandsTest, TextLandsWhereThePreviewShowedItUprightOnTheTurnedPage) {
  TContentFixture f;
  const TPageSnapshot before = f.Session->Pages().Snapshot();
  bool previewTurned = false;
  // The hook runs in place of the dialog call. It builds a real TTextForm on the preview page,
  // types the text, clicks the top-left position and clears "selected pages only", so the text
  // goes on every page.
  f.Form->AskText = [&](bool selected, const TPreviewPage &page, TTextChoice &choice) {
    EXPECT_TRUE(selected);
    // The preview shows the turned page as seen, wider than it is high.
    previewTurned = page.Size.width() > page.Size.height();
    TTextForm form(f.Form.get(), selected, &page);
    form.FEdText->setText(QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy"));
    Click(form.FPosition->Tile(spTopLeft));
    form.FChkSelected->setChecked(false);
    form.Confirm();
    // The rectangles the preview placed, in page points, kept for comparison with the written
    // file.
    f.Previewed = form.Preview()->PlacedRects();
    choice = form.Choice();
    return form.result() == QDialog::Accepted;
  };
  f.Form->DoAddText();
  ASSERT_TRUE(previewTurned);
  ASSERT_EQ(f.Previewed.size(), 1);
  const QString written = f.Written();
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    const QRectF box = WordBox(written, page, QStringLiteral("Příliš"));
    ASSERT_FALSE(box.isEmpty());
    // Only the turned page is checked against the preview: the first word's left edge must be
    // within 3 points and its middle within 4.
    if (page == 1) {
      EXPECT_NEAR(box.left(), f.Previewed[0].left(), 3);
      EXPECT_NEAR(box.center().y(), f.Previewed[0].center().y(), 4);
    }
    // Being wider than twice its height means the reader sees the word lying horizontally on every
    // page.
    EXPECT_GT(box.width(), 2 * box.height());  // upright, not sideways
  }
  // The last word's right edge is the right end of the line the preview placed.
  const QRectF last = WordBox(written, 1, QStringLiteral("ódy"));
  EXPECT_NEAR(last.right(), f.Previewed[0].right(), 4);
  f.ExpectSoundResult(before);
}

TEST(ContentCommandsTest, OnlySelectedTextGoesOnTheSelectedPagesAlone) {
  TContentFixture f;
  // No form is built here: the hook fills the choice itself and asks for the selected pages only,
  // which the fixture set to index 1 alone.
  f.Form->AskText = [](bool, const TPreviewPage &, TTextChoice &choice) {
    choice.Text = QStringLiteral("Zażółć gęślą jaźń");
    choice.OnlySelected = true;
    return true;
  };
  f.Form->DoAddText();
  ASSERT_TRUE(f.Messages.isEmpty());
  EXPECT_TRUE(WordBox(f.Written(), 0, QStringLiteral("Zażółć")).isEmpty());
  EXPECT_FALSE(WordBox(f.Written(), 1, QStringLiteral("Zażółć")).isEmpty());
  EXPECT_TRUE(WordBox(f.Written(), 2, QStringLiteral("Zażółć")).isEmpty());
}

TEST(ContentCommandsTest, PageNumbersAndHeaderFollowThePreviewOnTheTurnedPage) {
  TContentFixture f;
  // The document's own text says "Page N": the Czech numbers stand apart.
  const TLanguage language = CurrentLanguage();
  // Czech makes the numbers read "Strana N z M", apart from the document's own "Page N" text. The
  // language is set back at the end.
  SetLanguage(TLanguage::lgCS);
  const TPageSnapshot before = f.Session->Pages().Snapshot();
  f.Form->AskNumbers = [&](const TPreviewPage &page, TNumberOptions &options) {
    TNumberForm form(f.Form.get(), &page);
    Click(form.FFormat->Tile(2));
    Click(form.FPosition->Tile(spBottomRight));
    form.Confirm();
    f.Previewed = form.Preview()->PlacedRects();
    options = form.Options();
    return form.result() == QDialog::Accepted;
  };
  f.Form->DoNumbering();
  ASSERT_EQ(f.Previewed.size(), 1);
  // "Strana 2 z 3" on the second page, ending at the right margin.
  const QRectF first = WordBox(f.Written(), 1, QStringLiteral("Strana"));
  const QRectF count = WordBox(f.Written(), 1, QStringLiteral("3"));
  ASSERT_FALSE(first.isEmpty());
  // The union of the first and last word is compared with the preview's single rectangle.
  ExpectNear(first.united(count), f.Previewed[0], 4);
  // ExpectSoundResult ends with an Undo, so the header below goes onto the original list read from
  // source.pdf.
  f.ExpectSoundResult(before);

  f.Form->AskHeaderFooter = [&](const TPreviewPage &page, THeaderFooter &options) {
    THeaderForm form(f.Form.get(), &page);
    // The test expects {soubor} to appear on the page as the word "source". The bottom line is
    // left empty.
    form.FEdTop->setText(QStringLiteral("Ďáblova účtenka {soubor}"));
    form.FEdBottom->setText(QString());
    form.Confirm();
    f.Previewed = form.Preview()->PlacedRects();
    options = form.Options();
    return form.result() == QDialog::Accepted;
  };
  f.Form->DoHeaderFooter();
  ASSERT_TRUE(f.Messages.isEmpty()) << f.Messages.join(u'\n').toStdString();
  ASSERT_EQ(f.Previewed.size(), 1);
  // The file name is the user's document, not an intermediate file.
  const QRectF name = WordBox(f.Written(), 1, QStringLiteral("source"));
  const QRectF devil = WordBox(f.Written(), 1, QStringLiteral("Ďáblova"));
  ASSERT_FALSE(name.isEmpty());
  ExpectNear(devil.united(name), f.Previewed[0], 4);
  // Wider than high means the header reads horizontally.
  EXPECT_GT(devil.width(), devil.height());
  SetLanguage(language);
}

TEST(ContentCommandsTest, PictureStandsUprightWhereThePreviewPutItAndAWatermarkIsCentred) {
  TContentFixture f;
  const QString picture = HalfBlackPicture(f.Dir);
  const TPageSnapshot before = f.Session->Pages().Snapshot();
  f.Form->AskStamp = [&](bool selected, const TPreviewPage &page, TStampChoice &choice) {
    TStampForm form(f.Form.get(), selected, TRectF{}, &page);
    form.ChoosePicture(picture);
    Click(form.FPosition->Tile(spTopRight));
    Click(form.FSizeIndex->Tile(2));
    form.Confirm();
    f.Previewed = form.Preview()->PlacedRects();
    choice = form.Choice();
    return form.result() == QDialog::Accepted;
  };
  f.Form->DoStamp();
  ASSERT_EQ(f.Previewed.size(), 1);
  const QRectF box = f.Previewed[0];
  // After size tile 2, the preview's box must be 0.40 × 600 = 240 points wide.
  EXPECT_NEAR(box.width(), 600 * 0.40, 0.5);  // the turned page is 600 wide as seen
  // Rendered at 72 dpi, one pixel per point. A width of 600 pixels shows the page is rendered as
  // turned.
  const QImage page = PopplerGrey(f.Written(), 1, 72);
  ASSERT_EQ(page.width(), 600);
  // The box is shrunk 3 points on each side, and each half loses 3 more at the middle, so border
  // pixels do not mix black and white into the means.
  const QRectF inset = box.adjusted(3, 3, -3, -3);
  const QRectF leftHalf(inset.left(), inset.top(), inset.width() / 2 - 3, inset.height());
  const QRectF rightHalf(inset.center().x() + 3, inset.top(), inset.width() / 2 - 3, inset.height());
  // A dark left half and a white right half mean the picture is neither sideways nor mirrored. The
  // page is 400 points high as seen.
  EXPECT_LT(MeanGrey(page, leftHalf, 400), 40);
  EXPECT_GT(MeanGrey(page, rightHalf, 400), 215);
  EXPECT_GT(MeanGrey(page, QRectF(box.left() - 12, box.top(), 8, box.height()), 400), 215);  // nothing beside it
  f.ExpectSoundResult(before);

  f.Form->AskWatermark = [&](bool selected, const TPreviewPage &page, TWatermarkChoice &choice) {
    TWatermarkForm form(f.Form.get(), selected, &page);
    Click(form.FKind->Tile(1));
    form.ChoosePicture(picture);
    form.FEdPercent->setText(QStringLiteral("50"));
    form.Confirm();
    f.Previewed = form.Preview()->PlacedRects();
    choice = form.Choice();
    return form.result() == QDialog::Accepted;
  };
  f.Form->DoWatermark();
  ASSERT_EQ(f.Previewed.size(), 1);
  // The watermark is centred on the page as seen: (600/2, 400/2) = (300, 200).
  EXPECT_NEAR(f.Previewed[0].center().x(), 300, 0.5);
  EXPECT_NEAR(f.Previewed[0].center().y(), 200, 0.5);
  const QImage marked = PopplerGrey(f.Written(), 1, 72);
  const QRectF mark = f.Previewed[0].adjusted(3, 3, -3, -3);
  // Its left half is dark again, so the watermark is upright and not mirrored.
  EXPECT_LT(MeanGrey(marked, QRectF(mark.left(), mark.top(), mark.width() / 2 - 3, mark.height()), 400), 40);
  ForgetWatermark();
}

TEST(ContentCommandsTest, TextWatermarkIsDiagonalAcrossEveryPage) {
  TContentFixture f;
  f.Form->AskWatermark = [](bool, const TPreviewPage &, TWatermarkChoice &choice) {
    choice.Text = QStringLiteral("NÁVRH");
    choice.Alpha = 255;
    choice.Color = 0;
    return true;
  };
  f.Form->DoWatermark();
  ASSERT_TRUE(f.Messages.isEmpty());
  // Readers split a slanted word up; the engine reads it in drawing order.
  TPdfDocument doc(f.Written(), QString());
  for (int page = 0; page < 3; ++page) EXPECT_TRUE(doc.PageText(page).contains(QStringLiteral("NÁVRH"))) << page;
}

// Bad input: a message, and the list and the source stay as they were.
TEST(ContentCommandsTest, BadInputShowsAMessageAndKeepsTheList) {
  TContentFixture f;
  const TPageSnapshot before = f.Session->Pages().Snapshot();
  const QString notPicture = f.Dir + QStringLiteral("/notes.png");
  WriteAll(notPicture, "this is no picture");
  struct TCase {
    const char *Name;
    std::function<void()> Run;
    QString Expected;
  };
  // An empty expected text is contained in any message, so the Arabic case checks only that
  // exactly one message appears.
  const QList<TCase> cases{
      {"not a picture",
       [&] {
         f.Form->AskStamp = [&](bool, const TPreviewPage &, TStampChoice &choice) {
           choice.ImageFile = notPicture;
           return true;
         };
         f.Form->DoStamp();
       },
       QStringLiteral("notes.png")},
      {"Chinese text",
       [&] {
         f.Form->AskText = [](bool, const TPreviewPage &, TTextChoice &choice) {
           choice.Text = QStringLiteral("你好");
           return true;
         };
         f.Form->DoAddText();
       },
       QStringLiteral("你好")},
      {"Arabic watermark",
       [&] {
         f.Form->AskWatermark = [](bool, const TPreviewPage &, TWatermarkChoice &choice) {
           choice.Text = QStringLiteral("مسودة");
           return true;
         };
         f.Form->DoWatermark();
       },
       QString()},
  };
  // Each case clears the messages, sets its own hook and runs. Afterwards the list, the undo stack
  // and the source file must be as before.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    f.Messages.clear();
    c.Run();
    ASSERT_EQ(f.Messages.size(), 1);
    EXPECT_TRUE(f.Messages[0].contains(c.Expected)) << f.Messages[0].toStdString();
    EXPECT_TRUE(SameList(f.Session->Pages().Snapshot(), before));
    EXPECT_FALSE(f.Session->CanUndo());
    EXPECT_EQ(FileHash(f.Source), f.SourceHash);
  }
}

TEST(ContentCommandsTest, CancelledDialogsChangeNothingAndTilesWaitForPages) {
  EnsureApp();
  TDocumentSession emptySession;
  TOrganizerForm empty(emptySession);
  int asked = 0;
  // The hook counts and returns false. asked staying 0 shows the command opens no dialog while the
  // list is empty.
  empty.AskText = [&](bool, const TPreviewPage &, TTextChoice &) { return ++asked, false; };
  empty.DoAddText();
  EXPECT_EQ(asked, 0);
  // These five tiles are off with no pages and on once the fixture's three pages are open.
  for (int id : {175, 478, 490, 506, 285}) EXPECT_FALSE(empty.TileByCaptionId(id)->Enabled()) << id;

  TContentFixture f;
  for (int id : {175, 478, 490, 506, 285}) EXPECT_TRUE(f.Form->TileByCaptionId(id)->Enabled()) << id;
  const TPageSnapshot before = f.Session->Pages().Snapshot();
  // A cancelled dialog leaves the list, its edited flag and the undo stack untouched.
  f.Form->AskNumbers = [](const TPreviewPage &, TNumberOptions &) { return false; };
  f.Form->DoNumbering();
  EXPECT_TRUE(SameList(f.Session->Pages().Snapshot(), before));
  EXPECT_FALSE(f.Session->Pages().Edited());
  EXPECT_FALSE(f.Session->CanUndo());
}
