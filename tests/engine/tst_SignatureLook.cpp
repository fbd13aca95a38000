// The look of a visible signature (box, text lines, background) and the
// engine's reading of stored signatures, on made and on real signed files.

#include "TestSupport.h"
#include "uAppIcon.h"
#include "uLang.h"
#include "uPdfSignature.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>

using namespace korvane::test;

namespace {

// 31 January 2025, 14:05:09 at a fixed offset from UTC.
QDateTime At(int offsetSeconds) {
  // The offset is in seconds east of UTC. For example, -(5 * 3600 + 30 * 60) = -19800 has to print
  // as -05'30'.
  return QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9), QTimeZone(offsetSeconds));
}

QStringList Texts(const QList<TPdfTextItem> &items) {
  QStringList texts;
  for (const TPdfTextItem &item : items) texts << item.Text;
  return texts;
}

QString SignedFixture(const QString &name) { return Fixture(QStringLiteral("signed-pdfs/") + name); }

}  // namespace

TEST(SignatureLook, PdfDateStringCarriesTheOffsetOfTheMoment) {
  struct TCase {
    int Offset;
    const char *Text;
  };
  // Hours and minutes of the offset are split between the two quote pairs. A negative offset puts
  // the sign before the hours only.
  const TCase cases[] = {{3600, "2025.01.31 14:05:09 +01'00'"},
                         {0, "2025.01.31 14:05:09 +00'00'"},
                         {-(5 * 3600 + 30 * 60), "2025.01.31 14:05:09 -05'30'"},
                         {13 * 3600 + 45 * 60, "2025.01.31 14:05:09 +13'45'"}};
  for (const TCase &c : cases) EXPECT_EQ(PdfDateString(At(c.Offset)), QString::fromLatin1(c.Text));
}

TEST(SignatureLook, SignatureRectSitsAtThePositionWithItsMargins) {
  struct TCase {
    TSizeF Page;
    TStampPosition Position;
    float X, Y, W, H;
  };
  // The box is 0.4 of the page width and one third of that high, with a 24-point margin. On a 595
  // x 842 page that is 238 x 79.333, and bottom-right gives X = 595 - 24 - 238 = 333. Centre gives
  // X = (595 - 238) / 2 = 178.5. Y is measured up from the bottom edge.
  const TCase cases[] = {
      {{595, 842}, spBottomRight, 333, 24, 238, 79.333f},
      {{595, 842}, spTopLeft, 24, 842 - 79.333f - 24, 238, 79.333f},
      {{595, 842}, spCenter, 178.5f, (842 - 79.333f) / 2, 238, 79.333f},
      {{842, 595}, spBottomCenter, 252.6f, 24, 336.8f, 112.267f},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(int(c.Position));
    const TRectF r = SignatureRect(c.Page, c.Position);
    EXPECT_NEAR(r.Left, c.X, 0.01);
    EXPECT_NEAR(r.Top, c.Y, 0.01);
    EXPECT_NEAR(r.Right - r.Left, c.W, 0.01);
    EXPECT_NEAR(r.Bottom - r.Top, c.H, 0.01);
  }
}

TEST(SignatureLook, FitFontSize) {
  // Blank text returns the upper limit unchanged. "ab" in a width of 1000 would be huge, so it is
  // clamped to 11.
  EXPECT_EQ(FitFontSize(QStringLiteral("   "), 10, 40), 40);
  EXPECT_EQ(FitFontSize(QStringLiteral("ab"), 1000, 11), 11);
  // The numbers fit 0.55 of the size per character: 22 / (4 * 0.55) = 10. Surrounding spaces count
  // toward the four characters.
  EXPECT_NEAR(FitFontSize(QStringLiteral("abcd"), 22, 40), 10, 1e-9);
  // The untrimmed length counts.
  EXPECT_NEAR(FitFontSize(QStringLiteral(" ab "), 22, 40), 10, 1e-9);
}

TEST(SignatureLook, NameIsSplitAtItsLastSpace) {
  const TRectF box{100, 100, 340, 180};
  struct TCase {
    const char *Name;
    QStringList Left;
  };
  const TCase cases[] = {{"Novák", {"Novák"}},
                         {"  Jan Novák ", {"Jan", "Novák"}},
                         {"Jan Maria Novák", {"Jan Maria", "Novák"}}};
  for (const TCase &c : cases) {
    const QString name = QString::fromUtf8(c.Name);
    // The left block holds the name split into lines. The right block follows with the label, the
    // trimmed name, the date with its label, and the time with its offset.
    const QStringList texts = Texts(SignatureAppearanceItems(0, box, 0, name, At(3600)));
    const QStringList expected = QStringList(c.Left)
                                 << MsgText(msg::kDigitallySignedBy) << name.trimmed() << MsgText(msg::kDate) + QStringLiteral("2025.01.31")
                                 << QStringLiteral("14:05:09 +01'00'");
    EXPECT_EQ(texts, expected);
  }
}

TEST(SignatureLook, BoxOf200By60HasItsMarginAndRightColumn) {
  const QList<TPdfTextItem> items =
      SignatureAppearanceItems(3, TRectF{250, 160, 50, 100}, 0, QStringLiteral("Jan Novák"), At(3600));
  // The corners are given in reverse order (Left 250, Right 50), yet the first item starts at 50 +
  // 3.6. The box is therefore read as 200 x 60, between x 50 and 250.
  ASSERT_EQ(items.size(), 6);
  // Margin 3.6, the right block 92 points from the left edge.
  EXPECT_NEAR(items[0].X, 53.6, 1e-4);
  // The right block starts 92 points in, which is 0.46 of the 200-point width.
  EXPECT_NEAR(items[2].X, 142, 1e-4);
  // Right block: size min(fit, (60 - 7.2) / (4 * 1.3)) = 10.15..., its first
  // baseline at margin + size below the top.
  const double d = (60 - 7.2) / (4 * 1.3);
  EXPECT_NEAR(items[2].Y, 160 - 3.6 - d, 1e-4);
  EXPECT_NEAR(items[3].Y, 160 - 3.6 - d - 1.3 * d, 1e-4);
  // The stored size is 10, while the baselines above are spaced with the unrounded 10.15.
  EXPECT_EQ(items[2].FontSize, 10);
  for (const TPdfTextItem &item : items) {
    EXPECT_EQ(item.PageIndex, 3);
    EXPECT_EQ(item.Rotation, 0);
    EXPECT_EQ(item.Font, sfSans);
    EXPECT_EQ(item.Color, 0u);
    EXPECT_GE(item.FontSize, 4);
  }
  // A box only 7.9 points high gets no items at all.
  EXPECT_TRUE(SignatureAppearanceItems(0, TRectF{0, 0, 200, 7.9f}, 0, QStringLiteral("A"), At(0)).isEmpty());
}

TEST(SignatureLook, RotatedPageGetsItemsThatRunUpTheBox) {
  // A box 60 wide and 200 high on a page turned by 90 degrees reads as
  // 200 x 60 on the shown page.
  const TRectF box{100, 300, 160, 500};
  const QList<TPdfTextItem> turned = SignatureAppearanceItems(0, box, 90, QStringLiteral("Jan Novák"), At(3600));
  const QList<TPdfTextItem> upright =
      SignatureAppearanceItems(0, TRectF{0, 0, 200, 60}, 0, QStringLiteral("Jan Novák"), At(3600));
  ASSERT_EQ(turned.size(), upright.size());
  for (qsizetype i = 0; i < turned.size(); ++i) {
    EXPECT_EQ(turned[i].Rotation, 90);
    EXPECT_EQ(turned[i].FontSize, upright[i].FontSize);
    // Along the reading direction = up the page; down the lines = to the right.
    EXPECT_NEAR(turned[i].Y, 300 + upright[i].X, 1e-3);
    EXPECT_NEAR(turned[i].X, 100 + (60 - upright[i].Y), 1e-3);
  }
  EXPECT_GT(turned[3].X, turned[2].X) << "the lines of the right block follow each other to the right";
}

TEST(SignatureLook, ShownRectangleMapsBackIntoPageSpace) {
  // The bottom-right corner of a portrait page shown turned by 90 degrees
  // is the page's top-right corner.
  const TSizeF shown{842, 595};
  // On the shown 842 x 595 page the rectangle is 336.8 wide, with its right edge at 842 - 24.
  const TRectF onScreen = SignatureRect(shown, spBottomRight);
  const TRectF page = ShownRectToPage(onScreen, shown, 90);
  EXPECT_NEAR(page.Right, 595 - 24, 1e-3);
  EXPECT_NEAR(page.Bottom, 842 - 24, 1e-3);
  // Under the turn, the shown width becomes the page height.
  EXPECT_NEAR(page.Bottom - page.Top, onScreen.Right - onScreen.Left, 1e-3);
  const TRectF same = ShownRectToPage(onScreen, {595, 842}, 0);
  EXPECT_EQ(same.Left, onScreen.Left);
  EXPECT_EQ(same.Bottom, onScreen.Bottom);
}

TEST(SignatureLook, BackgroundIsTheFadedIconOnWhite) {
  // A zero width or a negative height gives a null image rather than an empty one.
  EXPECT_TRUE(SignatureBackground(0, 10).isNull());
  EXPECT_TRUE(SignatureBackground(10, -1).isNull());
  ASSERT_FALSE(AppIcon(64).isNull());
  const QImage image = SignatureBackground(330, 110);
  ASSERT_EQ(image.size(), QSize(330, 110));
  EXPECT_EQ(image.format(), QImage::Format_RGB888);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(329, 109), QColor(Qt::white));
  // The icon is a centred square as high as the box, 110 pixels, so it covers x 110 to 220. Point
  // (100, 55) lies just outside it.
  EXPECT_EQ(image.pixelColor(100, 55), QColor(Qt::white)) << "outside the centred square";
  // Inside the icon: tinted, but faint (at most 38 of 255 away from white).
  int darkest = 255;
  for (int y = 0; y < 110; ++y)
    for (int x = 110; x < 220; ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  EXPECT_LT(darkest, 245);
  EXPECT_GE(darkest, 255 - 40);
}

TEST(StoredSignatures, UnsignedFileHasNone) {
  const QString path = NewTempDir() + QStringLiteral("/plain.pdf");
  WriteAll(path, MakeSimplePdf(2));
  EXPECT_EQ(SignatureCount(path), 0);
  EXPECT_TRUE(ReadSignatures(path).isEmpty());
  EXPECT_TRUE(SignatureContents(path, 0).isEmpty());
}

TEST(StoredSignatures, RealSignedFilesAreRead) {
  const QString path = SignedFixture(QStringLiteral("doc-firmado.pdf"));
  ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
  ASSERT_EQ(SignatureCount(path), 2);
  const QList<TPdfSignatureRaw> signatures = ReadSignatures(path);
  ASSERT_EQ(signatures.size(), 2);
  EXPECT_EQ(signatures[0].SubFilter, QStringLiteral("ETSI.CAdES.detached"));
  EXPECT_EQ(signatures[1].SubFilter, QStringLiteral("ETSI.RFC3161"));
  const QByteArray file = ReadAll(path);
  for (const TPdfSignatureRaw &s : signatures) {
    // The byte range is four numbers: the first span starts at 0, and the second starts after the
    // gap left for the signature.
    ASSERT_EQ(s.ByteRange.size(), 4);
    EXPECT_EQ(s.ByteRange[0], 0);
    EXPECT_LT(s.ByteRange[1], s.ByteRange[2]);
    EXPECT_LE(qsizetype(s.ByteRange[2]) + s.ByteRange[3], file.size());
    EXPECT_EQ(file.mid(s.ByteRange[1], 1), "<") << "the gap is the /Contents string";
    // 0x30 is the DER tag of a SEQUENCE, which opens a CMS structure.
    EXPECT_EQ(s.Contents.left(1), QByteArray("\x30"));
    EXPECT_FALSE(s.Time.contains(QChar(0)));
  }
  // The document time stamp comes last and covers the whole file.
  EXPECT_EQ(qsizetype(signatures[1].ByteRange[2]) + signatures[1].ByteRange[3], file.size());
  EXPECT_TRUE(signatures[0].Time.startsWith(QStringLiteral("D:"))) << signatures[0].Time.toStdString();
  EXPECT_EQ(SignatureContents(path, 1), signatures[1].Contents);
  // Index 2 is past the two signatures and -1 is before them. Both give empty bytes instead of an
  // error.
  EXPECT_TRUE(SignatureContents(path, 2).isEmpty());
  EXPECT_TRUE(SignatureContents(path, -1).isEmpty());

  // A badly encoded CMS is read as the bytes it is.
  const QString bad = SignedFixture(QStringLiteral("BadEncodedCMS.pdf"));
  ASSERT_TRUE(QFile::exists(bad));
  // A malformed CMS still counts as a signature, and its contents are returned unparsed.
  EXPECT_GE(SignatureCount(bad), 1);
  EXPECT_FALSE(SignatureContents(bad, 0).isEmpty());
}
