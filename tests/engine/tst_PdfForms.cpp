// Form fields: hit-testing, typing, undo, saving the values so that another
// renderer shows them, and the program's own field colouring.

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "uPdfium.h"
#include "uPdfiumEngine.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <tuple>

using namespace korvane::test;

namespace {

// Renders at one pixel per point, so page (x, y) is pixel (x, 842 - y).
constexpr int kW = 595, kH = 842;

// Two text fields (Name at 100..300 x 700..724, City at 100..300 x
// 600..624) and an empty signature field (100..300 x 500..540).
QString FormPdf() {
  TFixtureDoc fixture(1);
  TPdfWriter &w = fixture.Writer();
  const QByteArray page = TPdfWriter::Ref(fixture.PageObject(0));
  auto field = [&](const QByteArray &type, const QByteArray &name, const QByteArray &rect) {
    return w.Add("<< /Type /Annot /Subtype /Widget /FT /" + type + " /T (" + name + ") /Rect [" + rect +
                 "] /P " + page + " /F 4 /DA (/Helv 14 Tf 0 g) >>");
  };
  const int name = field("Tx", "Name", "100 700 300 724");
  const int city = field("Tx", "City", "100 600 300 624");
  const int sig = field("Sig", "Podpis", "100 500 300 540");
  const QByteArray refs = TPdfWriter::Ref(name) + " " + TPdfWriter::Ref(city) + " " + TPdfWriter::Ref(sig);
  fixture.SetPage(0, "", "/Annots [" + refs + "]");
  const QByteArray acroForm = "/AcroForm << /Fields [" + refs +
                              "] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                              "/Encoding /WinAnsiEncoding >> >> >> /DA (/Helv 0 Tf 0 g) >>";
  return WriteFixture("form.pdf", fixture.Finish(acroForm));
}

void ClickAt(TPdfDocument &doc, int x, int y) {
  doc.FormMouseDown(0, x, y, kW, kH, 0);
  doc.FormMouseUp(0, x, y, kW, kH, 0);
}

void Type(TPdfDocument &doc, const QString &text) {
  for (QChar c : text) doc.FormChar(0, c.unicode(), 0);
}

// Field values as qpdf reads them from the file.
QMap<QString, QString> FieldValues(const QString &path) {
  const TRunResult r = RunProgram("qpdf", {"--json", "--json-key=acroform", path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  QMap<QString, QString> values;
  const QJsonArray fields = QJsonDocument::fromJson(r.Output).object()["acroform"].toObject()["fields"].toArray();
  for (const auto &f : fields) {
    const QJsonObject field = f.toObject();
    QString value = field["value"].toString();
    if (value.startsWith("u:")) value.remove(0, 2);  // qpdf marks text strings
    values[field["fullname"].toString()] = value;
  }
  return values;
}

// The first page as poppler draws it, at one pixel per point.
QImage RenderedByPoppler(const QString &pdf) {
  const QString base = pdf + "-poppler";
  const TRunResult r = RunProgram("pdftoppm", {"-r", "72", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, base});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.toStdString();
  const QImage image(base + ".png");
  EXPECT_FALSE(image.isNull());
  return image;
}

// Dark pixels inside a page-space box of the first page as poppler draws it.
int DarkPixelsByPoppler(const QString &pdf, int left, int bottom, int right, int top) {
  const QImage image = RenderedByPoppler(pdf);
  int dark = 0;
  for (int y = kH - top; y < kH - bottom; ++y)
    for (int x = left; x < right; ++x)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  return dark;
}

// The ink of a page-space box of an image rendered at one pixel per point:
// how many pixels are dark and how far right the rightmost one is.
struct TInk {
  int Dark = 0;
  int Right = 0;
};

TInk InkIn(const QImage &image, int left, int bottom, int right, int top) {
  TInk ink;
  for (int y = kH - top; y < kH - bottom; ++y)
    for (int x = left; x < right; ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        ++ink.Dark;
        ink.Right = std::max(ink.Right, x - left);
      }
  return ink;
}

// The Name field typed with text, its focus taken away (so the engine writes
// its appearance), rendered by our engine and, saved, by poppler.
struct TTypedName {
  TInk Ours;
  TInk Poppler;
};

TTypedName TypeName(const QString &text) {
  TPdfDocument doc(FormPdf(), QString());
  ClickAt(doc, 200, kH - 712);
  Type(doc, text);
  doc.FormKillFocus();
  TTypedName typed;
  QImage image;
  doc.RenderPage(0, image, kW, kH, 0);
  typed.Ours = InkIn(image, 100, 700, 300, 724);
  const QString saved = NewTempDir() + "/typed.pdf";
  doc.SaveAs(saved);
  typed.Poppler = InkIn(RenderedByPoppler(saved), 100, 700, 300, 724);
  return typed;
}

}  // namespace

TEST(PdfForms, FieldsAreFoundAtTheirPlaces) {
  TPdfDocument doc(FormPdf(), QString());
  EXPECT_TRUE(doc.HasForm());
  EXPECT_FALSE(doc.DynamicXfa());
  EXPECT_EQ(doc.FormFieldTypeAt(0, 200, kH - 712, kW, kH, 0), FPDF_FORMFIELD_TEXTFIELD);
  EXPECT_EQ(doc.FormFieldTypeAt(0, 200, kH - 520, kW, kH, 0), FPDF_FORMFIELD_SIGNATURE);
  EXPECT_EQ(doc.FormFieldTypeAt(0, 50, 50, kW, kH, 0), -1);
  EXPECT_TRUE(doc.FormFieldAt(0, 200, kH - 612, kW, kH, 0));
  // The same field in a rendering turned by 90 degrees (842 x 595 pixels):
  // page (x, y) is pixel (y, x).
  EXPECT_EQ(doc.FormFieldTypeAt(0, 712, 200, kH, kW, 90), FPDF_FORMFIELD_TEXTFIELD);
  EXPECT_EQ(doc.FormFieldTypeAt(0, kH - 712, 200, kH, kW, 90), -1);
  EXPECT_FALSE(TPdfDocument(WriteFixture("plain.pdf", MakeSimplePdf(1)), QString()).HasForm());
}

TEST(PdfForms, TypedValueSurvivesSavingAndOtherRenderersShowIt) {
  const QString source = FormPdf();
  TPdfDocument doc(source, QString());
  EXPECT_FALSE(doc.FormFocused());
  ClickAt(doc, 200, kH - 712);
  EXPECT_TRUE(doc.FormFocused());
  Type(doc, QStringLiteral("Žaneta Novák"));
  EXPECT_TRUE(doc.FormCanUndo(0));
  // Saved while the field still has the focus: the value must be in the file.
  const QString saved = NewTempDir() + "/filled.pdf";
  doc.SaveAs(saved);
  EXPECT_EQ(RunProgram("qpdf", {"--check", saved}).ExitCode, 0);
  EXPECT_EQ(FieldValues(saved).value("Name"), QStringLiteral("Žaneta Novák"));
  EXPECT_EQ(FieldValues(source).value("Name"), "");
  EXPECT_EQ(DarkPixelsByPoppler(source, 100, 700, 300, 724), 0);
  EXPECT_GT(DarkPixelsByPoppler(saved, 100, 700, 300, 724), 50);
  EXPECT_FALSE(QString::fromLatin1(RunProgram("qpdf", {"--qdf", saved, "-"}).Output).contains("NeedAppearances true"));
}

TEST(PdfForms, UndoTakesBackTyping) {
  TPdfDocument doc(FormPdf(), QString());
  ClickAt(doc, 200, kH - 612);
  Type(doc, "Brno");
  ASSERT_TRUE(doc.FormCanUndo(0));
  while (doc.FormCanUndo(0)) ASSERT_TRUE(doc.FormUndo(0));
  doc.FormKillFocus();
  EXPECT_FALSE(doc.FormFocused());
  const QString saved = NewTempDir() + "/undone.pdf";
  doc.SaveAs(saved);
  EXPECT_EQ(FieldValues(saved).value("City"), "");
}

TEST(PdfForms, FieldColouringSparesTheFocusedAndSignatureFields) {
  TPdfDocument doc(FormPdf(), QString());
  QImage image;
  doc.RenderPage(0, image, kW, kH, 0);
  EXPECT_EQ(image.pixel(280, kH - 612), qRgb(255, 255, 255));  // no colouring yet
  doc.SetFieldHighlight(0x0000FF, 128);                         // red (0x00BBGGRR), half opaque
  ClickAt(doc, 200, kH - 712);                                   // focus Name
  doc.RenderPage(0, image, kW, kH, 0);
  // White blended half-way to red: c + (h - c) * 128 / 255 per channel.
  const int faded = 255 + (0 - 255) * 128 / 255;
  EXPECT_EQ(image.pixel(280, kH - 612), qRgb(255, faded, faded));  // City
  EXPECT_EQ(image.pixel(280, kH - 720), qRgb(255, 255, 255));      // focused Name
  EXPECT_EQ(image.pixel(280, kH - 520), qRgb(255, 255, 255));      // signature
  EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255));
}

TEST(PdfForms, EventsOutsideThePageAreRefused) {
  TPdfDocument doc(FormPdf(), QString());
  EXPECT_THROW(doc.FormMouseDown(1, 1, 1, kW, kH, 0), EPdfError);
  EXPECT_THROW(doc.FormChar(3, 'a', 0), EPdfError);
  EXPECT_FALSE(doc.FormChar(0, 'a', 0));  // nothing focused
}

// Letters outside the field font's Western set (Czech, Polish, Hungarian) must
// be drawn with a system font that has them, never left out: the same names
// without their accents give the yardstick.
TEST(PdfForms, CentralEuropeanLettersAreDrawnInFieldAppearances) {
  const struct {
    const char *accented;
    const char *plain;
  } cases[] = {
      {"Zuzana Řehoř", "Zuzana Rehor"},
      {"ůłőž Łódź", "ulozz Lodz"},
  };
  for (const auto &c : cases) {
    const TTypedName accented = TypeName(QString::fromUtf8(c.accented));
    const TTypedName plain = TypeName(QString::fromUtf8(c.plain));
    ASSERT_GT(plain.Ours.Dark, 50) << c.plain;
    for (const auto &[name, got, yardstick] : {std::tuple{"our engine", accented.Ours, plain.Ours},
                                              std::tuple{"poppler", accented.Poppler, plain.Poppler}}) {
      EXPECT_GE(got.Dark, yardstick.Dark * 9 / 10) << name << ": " << c.accented;
      EXPECT_GE(got.Right, yardstick.Right * 9 / 10) << name << ": " << c.accented;
    }
  }
}
