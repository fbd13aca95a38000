// Text recognition with the real tesseract: the text of an image, and the
// invisible text layer over scanned pages, judged by where pdftotext finds
// the words.

#include "uLang.h"
#include "uOcr.h"
#include "uPageList.h"
#include "uPdfium.h"
#include "uRunTool.h"
#include "uSettings.h"

#include "PageMeasures.h"
#include "ScanPdf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>


using namespace korvane::test;

namespace {

void EnsureGuiApp() {
  static int argc = 1;
  static char name[] = "test_ocr";
  static char *argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);  // lives until the process ends
}

QString Squeeze(const QString &text) { return text.simplified(); }

QString PdfText(const QString &pdf, int page) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                                        QString::number(page + 1), pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

TPageList ListOf(const QString &file) {
  TPageList list;
  list.AddPages(file, TPdfDocument(file, QString()).PageCount());
  return list;
}

// The names of the recognition's files in the process temporary folder.
QStringList OcrTempFiles() {
  return QDir(AppTempDir()).entryList({QStringLiteral("ocr-*")}, QDir::Files | QDir::Hidden);
}

class OcrTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { EnsureGuiApp(); }
  void SetUp() override {
    FDir = NewTempDir(QStringLiteral("ocr"));
    SetTesseractPath(FindTool(QStringLiteral("tesseract")));
    ASSERT_FALSE(TesseractPath().isEmpty()) << "tesseract is installed by the set-up script";
  }
  void TearDown() override {
    SetTesseractPath(FindTool(QStringLiteral("tesseract")));
    EXPECT_TRUE(OcrTempFiles().isEmpty()) << OcrTempFiles().join(u' ').toStdString();
  }
  QString FDir;
};

const QStringList kWords{QStringLiteral("Dobrý den Praha"), QStringLiteral("Nádraží Brno 2026")};

TEST_F(OcrTest, TextLayerCoversTheWordsWhereTheReaderSeesThem) {
  const struct {
    const char *Name;
    int Rotate;
    double OriginX, OriginY;
  } cases[] = {{"upright", 0, 0, 0}, {"rotate 90", 90, 0, 0}, {"rotate 180 shifted box", 180, 50, 120},
               {"rotate 270 shifted box", 270, -30, 400}, {"shifted box", 0, 200, 300}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString scan = FDir + QStringLiteral("/scan-%1.pdf").arg(c.Rotate);
    const QList<TDrawnWord> drawn = WriteScanPdf(scan, {TScanPage{kWords, c.Rotate, c.OriginX, c.OriginY}});
    const QString target = FDir + QStringLiteral("/out-%1.pdf").arg(c.Rotate);
    const TPageList list = ListOf(scan);
    int recognised = -1;
    ASSERT_TRUE(OcrDocument(&list, target, {}, recognised));
    EXPECT_EQ(recognised, 1);
    // pdftotext gives the words of a sideways page as the reader sees them,
    // but reads their y against the unturned page's height.
    const double shift = c.Rotate % 180 ? kScanSeenWidth - kScanSeenHeight : 0;
    QList<TPlacedWord> found = PlacedWords(target, 0);
    for (TPlacedWord &w : found) w.Box.translate(0, -shift);
    for (const TDrawnWord &word : drawn) {
      const auto hit = std::find_if(found.cbegin(), found.cend(), [&](const TPlacedWord &w) {
        return w.Text == word.Text && word.Box.adjusted(-3, -3, 3, 3).contains(w.Box.center());
      });
      EXPECT_NE(hit, found.cend()) << word.Text.toStdString() << " not found inside its drawn box";
    }
  }
}

TEST_F(OcrTest, DocumentWhosePagesAllHaveTextIsCompleteWithoutTarget) {
  const QString source = FDir + QStringLiteral("/text.pdf");
  WriteAll(source, MakeSimplePdf(2));
  const QString target = FDir + QStringLiteral("/out.pdf");
  const TPageList list = ListOf(source);
  int recognised = -1;
  QList<int> asked;
  EXPECT_TRUE(OcrDocument(&list, target, [&](int page, int count) {
    asked << page * 10 + count;
    return true;
  }, recognised));
  EXPECT_EQ(recognised, 0);
  EXPECT_EQ(asked, (QList<int>{12, 22}));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(OcrTest, OnlyThePageWithoutTextGetsTheLayer) {
  const QString scan = FDir + QStringLiteral("/mixed.pdf");
  WriteScanPdf(scan, {TScanPage{{QStringLiteral("Kniha")}, 0, 0, 0, true}, TScanPage{kWords}});
  const QString target = FDir + QStringLiteral("/out.pdf");
  const TPageList list = ListOf(scan);
  int recognised = -1;
  ASSERT_TRUE(OcrDocument(&list, target, {}, recognised));
  EXPECT_EQ(recognised, 1);
  EXPECT_EQ(Squeeze(PdfText(target, 0)), QStringLiteral("Typed line")) << "page 1 is left as it was";
  const QString second = Squeeze(PdfText(target, 1));
  EXPECT_TRUE(second.contains(QStringLiteral("Praha")) && second.contains(QStringLiteral("Brno"))) << second.toStdString();
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), target}).ExitCode, 0);
}

TEST_F(OcrTest, CancelAtTheThirdPageLeavesTargetAndNoTemporaryFile) {
  const QString scan = FDir + QStringLiteral("/four.pdf");
  WriteScanPdf(scan, {TScanPage{kWords}, TScanPage{kWords}, TScanPage{kWords}, TScanPage{kWords}});
  const QString target = FDir + QStringLiteral("/out.pdf");
  WriteAll(target, "earlier");
  const TPageList list = ListOf(scan);
  int recognised = -1;
  int last = 0;
  EXPECT_FALSE(OcrDocument(&list, target, [&](int page, int) {
    last = page;
    return page < 3;
  }, recognised));
  EXPECT_EQ(last, 3);
  EXPECT_EQ(ReadAll(target), QByteArray("earlier"));
  // TearDown checks the temporary folder.
}

TEST_F(OcrTest, ToolErrorsBecomeTheMessage) {
  QImage image(200, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QString scan = FDir + QStringLiteral("/scan.pdf");
  WriteScanPdf(scan, {TScanPage{kWords}});
  const TPageList list = ListOf(scan);
  // A model folder beside the tool that holds no model.
  const QString toolDir = NewTempDir(QStringLiteral("tool"));
  QDir(toolDir).mkdir(QStringLiteral("tessdata"));
  ASSERT_TRUE(QFile::link(FindTool(QStringLiteral("tesseract")), toolDir + QStringLiteral("/tesseract")));
  const struct {
    const char *Name;
    QString Tool;
    QString Expected;
  } cases[] = {{"missing model", toolDir + QStringLiteral("/tesseract"), QStringLiteral("ces.traineddata")},
               {"missing tool", QString(), MsgText(376)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetTesseractPath(c.Tool);
    try {
      OcrBitmap(image, 300);
      ADD_FAILURE() << "no error from the area";
    } catch (const EOcrError &e) {
      EXPECT_TRUE(e.Message().contains(c.Expected)) << e.Message().toStdString();
    }
    int recognised = 0;
    try {
      OcrDocument(&list, FDir + QStringLiteral("/out.pdf"), {}, recognised);
      ADD_FAILURE() << "no error from the document";
    } catch (const EOcrError &e) {
      EXPECT_TRUE(e.Message().contains(c.Expected)) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(FDir + QStringLiteral("/out.pdf")));
  }
  EXPECT_TRUE(MsgText(376).contains(QStringLiteral("tesseract")));
}

TEST_F(OcrTest, AreaTextComesTrimmedWithCrLfAndEmptyAreasAreRefused) {
  QImage image(900, 260, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(30, 90), QStringLiteral("Dobrý den"));
    painter.drawText(QPointF(30, 190), QStringLiteral("Praha Brno"));
  }
  const QString text = OcrBitmap(image, 300);
  EXPECT_EQ(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts),
            (QStringList{QStringLiteral("Dobrý den"), QStringLiteral("Praha Brno")}));
  EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n"))) << "every line break is CR LF";
  QImage blank(400, 100, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_TRUE(OcrBitmap(blank, 300).isEmpty()) << "a blank area is no error";
  for (const QImage &empty : {QImage(), QImage(0, 10, QImage::Format_RGB32)}) {
    try {
      OcrBitmap(empty, 300);
      ADD_FAILURE() << "an empty area was recognised";
    } catch (const EOcrError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Není co rozpoznat."));
    }
  }
}

}  // namespace
