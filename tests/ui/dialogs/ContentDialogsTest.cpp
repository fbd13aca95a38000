// The page-content dialogs driven as a user would, offscreen: what each
// returns for a table of inputs, what it refuses and what it remembers.

#include "DialogsTestApp.h"
#include "TestSupport.h"
#include "uHeaderForm.h"
#include "uLang.h"
#include "uNumberForm.h"
#include "uOrganizerMsg.h"
#include "uStampForm.h"
#include "uTextForm.h"
#include "uWatermarkForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace korvane::test;

namespace {

// Answers the dialogs' warning boxes and keeps their texts; resets the
// remembered choices and the language.
struct TDialogFixture {
  // The text of every warning box, in order; each box is answered OK.
  QStringList Warnings;
  // Sets Czech and forgets the remembered watermark, header and numbering choices, so each test
  // starts from the same defaults whatever ran before. The destructor removes the hook and sets
  // Czech again.
  TDialogFixture() {
    TestApp();
    SetLanguage(TLanguage::lgCS);
    ForgetWatermark();
    ForgetHeaderFooter();
    ForgetNumberOptions();
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
      Warnings << text;
      return int(mrOk);
    });
  }
  ~TDialogFixture() {
    SetOrganizerMessageHook(nullptr);
    SetLanguage(TLanguage::lgCS);
  }
};

bool Accepted(const QDialog &form) { return form.result() == QDialog::Accepted; }

// Writes a 40×20 red PNG named stamp.png into dir. Its 2:1 shape is what the preview test relies
// on for a height of half the width.
QString Picture(const QString &dir) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = dir + QStringLiteral("/stamp.png");
  image.save(path);
  return path;
}

}  // namespace

TEST(ContentDialogsTest, TextDialogReturnsWhatWasChosenAndRefusesWhatCannotBeWritten) {
  TDialogFixture f;
  struct TCase {
    const char *Name;
    bool Selected;
    QString Text;
    std::function<void(TTextForm &)> Pick;
    bool Ok;
    QString Error;  // a part of the error label's text
    TTextChoice Expected;
  };
  // The part of the "font lacks" message before its first '%' placeholder, so a check matches
  // whichever characters are named.
  const QString lacks = MsgText(kMsgFontLacksCharacters).section(u'%', 0, 0);
  const QList<TCase> cases{
      {"defaults, nothing selected", false, QStringLiteral("Schváleno"), nullptr, true, {},
       {QStringLiteral("Schváleno"), spBottomRight, sfSans, 14, false}},
      {"selected pages tick the box", true, QStringLiteral("Schváleno"), nullptr, true, {},
       {QStringLiteral("Schváleno"), spBottomRight, sfSans, 14, true}},
      {"leading spaces kept; serif, large, top left", false, QStringLiteral("  Łódź, Žilina"),
       [](TTextForm &form) {
         form.TileByCaption(msg::kSerif)->Panel();
         form.FFont->SetIndex(sfSerif);
         // Size index 2 gives 20 points; index 0 gives 10, and the default is 14.
         form.FSizeIndex->SetIndex(2);
         form.FPosition->SetIndex(spTopLeft);
       },
       true, {}, {QStringLiteral("  Łódź, Žilina"), spTopLeft, sfSerif, 20, false}},
      {"script font, small, unticked", true, QStringLiteral("Ďakujeme"),
       [](TTextForm &form) {
         form.FFont->SetIndex(sfScript);
         form.FSizeIndex->SetIndex(0);
         form.FChkSelected->setChecked(false);
       },
       true, {}, {QStringLiteral("Ďakujeme"), spBottomRight, sfScript, 10, false}},
      {"only spaces", false, QStringLiteral("   "), nullptr, false, MsgText(msg::kPleaseEnterTextTo), {}},
      {"Chinese", false, QStringLiteral("合同 2024"), nullptr, false, lacks, {}},
      {"Arabic in a Czech sentence", false, QStringLiteral("Smlouva عقد"), nullptr, false, QStringLiteral("عقد"), {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The second argument says whether pages are selected. The checkbox is enabled and ticked
    // exactly then.
    TTextForm form(nullptr, c.Selected);
    EXPECT_EQ(form.FChkSelected->isEnabled(), c.Selected);
    EXPECT_EQ(form.FChkSelected->isChecked(), c.Selected);
    form.FEdText->setText(c.Text);
    if (c.Pick) c.Pick(form);
    form.Confirm();
    ASSERT_EQ(Accepted(form), c.Ok);
    // For refused input only the error label is checked, and Choice is not read.
    if (!c.Ok) {
      EXPECT_TRUE(form.ErrorText().contains(c.Error)) << form.ErrorText().toStdString();
      continue;
    }
    const TTextChoice got = form.Choice();
    EXPECT_EQ(got.Text, c.Expected.Text);
    EXPECT_EQ(got.Position, c.Expected.Position);
    EXPECT_EQ(got.Font, c.Expected.Font);
    EXPECT_EQ(got.FontSize, c.Expected.FontSize);
    EXPECT_EQ(got.OnlySelected, c.Expected.OnlySelected);
  }
}

TEST(ContentDialogsTest, EscapeCancelsAContentDialog) {
  TDialogFixture f;
  TTextForm form(nullptr, false);
  form.show();
  QTest::keyClick(&form, Qt::Key_Escape);
  // Escape rejects the dialog and hides it.
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(form.isVisible());
}

TEST(ContentDialogsTest, TheFourLanguagesShowInEveryFont) {
  TDialogFixture f;
  const QString text = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy; ľúbostné ťahy, "
                                      "Zażółć gęślą jaźń; The quick brown fox – „quotes“ …");
  for (const TStampFont font : {sfSans, sfSerif, sfScript})
    EXPECT_EQ(CharactersFontLacks(text, font), QString()) << font;
  // Each lacking character is returned once, in order of first appearance: "A 你好 B 你" gives "你好".
  EXPECT_EQ(CharactersFontLacks(QStringLiteral("A 你好 B 你"), sfSans), QStringLiteral("你好"));
  EXPECT_EQ(CharactersFontLacks(QStringLiteral("emoji 😀"), sfSans), QString());  // in the font's wide map
  EXPECT_EQ(CharactersFontLacks(QStringLiteral("emoji 😀"), sfScript), QStringLiteral("😀"));
}

TEST(ContentDialogsTest, SmallImageDialogWithAndWithoutATargetRectangle) {
  TDialogFixture f;
  const QString dir = NewTempDir(QStringLiteral("stamp"));
  const QString picture = Picture(dir);
  {
    TStampForm form(nullptr, true, TRectF{});
    // Confirming with no picture is refused. Choosing one clears the error and shows the file name
    // only.
    form.Confirm();
    EXPECT_FALSE(Accepted(form));
    EXPECT_EQ(form.ErrorText(), MsgText(msg::kNoImageCurrentlySelected));
    form.ChoosePicture(picture);
    EXPECT_TRUE(form.ErrorText().isEmpty());
    EXPECT_EQ(form.FLbFile->text(), QStringLiteral("stamp.png"));
    form.FPosition->SetIndex(spCenter);
    form.FSizeIndex->SetIndex(0);
    form.Confirm();
    ASSERT_TRUE(Accepted(form));
    const TStampChoice got = form.Choice();
    EXPECT_EQ(got.ImageFile, picture);
    EXPECT_EQ(got.Position, spCenter);
    // Size index 0 gives 15 percent of the page.
    EXPECT_EQ(got.SizePercent, 15);
    EXPECT_TRUE(got.OnlySelected);
  }
  {
    const TRectF target{10, 20, 110, 70};
    TStampForm form(nullptr, false, target);
    // Without selected pages but with a target rectangle, the checkbox and the first position tile
    // are hidden and the pick tile is shown. The choice still reports OnlySelected and keeps the
    // rectangle.
    EXPECT_TRUE(form.FChkSelected->isHidden());
    EXPECT_TRUE(form.FPosition->Tile(0)->Panel()->isHidden());
    EXPECT_FALSE(form.FTilePick->Panel()->isHidden());
    form.ChoosePicture(picture);
    form.Confirm();
    const TStampChoice got = form.Choice();
    EXPECT_TRUE(got.OnlySelected);
    EXPECT_EQ(got.TargetRect.Right, 110);
  }
  {
    const QString notPicture = dir + QStringLiteral("/readme.png");
    WriteAll(notPicture, "plain text");
    TStampForm form(nullptr, false, TRectF{});
    // A .png holding text gets an error naming the file, yet Confirm still accepts.
    form.ChoosePicture(notPicture);
    EXPECT_TRUE(form.ErrorText().contains(QStringLiteral("readme.png"))) << form.ErrorText().toStdString();
    form.Confirm();  // the writer reports it; the dialog lets it through
    EXPECT_TRUE(Accepted(form));
  }
}

TEST(ContentDialogsTest, WatermarkDialogRemembersItsLastChoice) {
  TDialogFixture f;
  SetLanguage(TLanguage::lgEN);
  const QString picture = Picture(NewTempDir(QStringLiteral("mark")));
  {
    TWatermarkForm form(nullptr, true);
    EXPECT_EQ(form.FEdText->text(), QStringLiteral("COPY"));
    EXPECT_FALSE(form.PictureKind());
    EXPECT_TRUE(form.FChkSelected->isEnabled());
    EXPECT_FALSE(form.FChkSelected->isChecked());
    form.TileByCaption(msg::kCopyWatermark)->Panel();
    QTest::mouseClick(form.TileByCaption(msg::kCopyWatermark)->Panel(), Qt::LeftButton);
    EXPECT_EQ(form.FEdText->text(), QStringLiteral("COPY"));
    // Colour index 1, shade index 2 and slant index 1 give red, alpha 255 and a non-diagonal text.
    // FontSize 0 is expected in the choice.
    form.FColorIndex->SetIndex(1);
    form.FShadeIndex->SetIndex(2);
    form.FSlantIndex->SetIndex(1);
    form.Confirm();
    ASSERT_TRUE(Accepted(form));
    const TWatermarkChoice got = form.Choice();
    EXPECT_EQ(got.Text, QStringLiteral("COPY"));
    EXPECT_TRUE(got.ImageFile.isEmpty());
    EXPECT_EQ(got.Color, 0x0000FFu);  // red as 0x00BBGGRR
    EXPECT_EQ(got.Alpha, 255);
    EXPECT_FALSE(got.Diagonal);
    EXPECT_EQ(got.FontSize, 0);
  }
  {
    TWatermarkForm form(nullptr, false);
    EXPECT_EQ(form.FEdText->text(), QStringLiteral("COPY"));
    EXPECT_EQ(form.FColorIndex->Index(), 1);
    // Blank text is refused. Switching to the picture kind without a picture gives the
    // select-image message instead.
    form.FEdText->setText(QStringLiteral("   "));
    form.Confirm();
    EXPECT_EQ(form.ErrorText(), MsgText(msg::kEnterWatermarkTextOr));
    form.FKind->SetIndex(1);
    form.Confirm();
    EXPECT_EQ(form.ErrorText(), MsgText(msg::kSelectImageToPlace));
    form.ChoosePicture(picture);
    // Widths from 5 to 100 percent are accepted; 4, 101 and non-numbers are refused.
    // setResult(Rejected) before each case keeps an earlier acceptance from carrying over, and the
    // last accepted 5 is what Choice returns.
    for (const auto &[percent, ok] : {std::pair{"4", false}, {"101", false}, {"x", false}, {"100", true}, {"5", true}}) {
      SCOPED_TRACE(percent);
      form.setResult(QDialog::Rejected);
      form.FEdPercent->setText(QString::fromLatin1(percent));
      form.Confirm();
      EXPECT_EQ(Accepted(form), ok);
      if (!ok) {
        EXPECT_EQ(form.ErrorText(), MsgText(msg::kWidthAsPercentagePage));
      }
    }
    const TWatermarkChoice got = form.Choice();
    EXPECT_EQ(got.ImageFile, picture);
    EXPECT_TRUE(got.Text.isEmpty());
    EXPECT_EQ(got.SizePercent, 5);
  }
  // A new window reopens with the picture kind, the file and the 5 percent chosen last.
  TWatermarkForm again(nullptr, false);
  EXPECT_TRUE(again.PictureKind());
  EXPECT_EQ(again.FImageFile, picture);
  EXPECT_EQ(again.FEdPercent->text(), QStringLiteral("5"));
}

// Texts the dialogs propose that end up in the document follow the
// interface language; what the user typed is kept.
TEST(ContentDialogsTest, ProposedTextsFollowTheInterfaceLanguage) {
  struct TCase {
    TLanguage Language;
    const char *PageOf, *Watermark;
  };
  for (const TCase &c : {TCase{TLanguage::lgEN, "Page {n} of {z}", "COPY"}, TCase{TLanguage::lgCS, "Strana {n} z {z}", "KOPIE"}}) {
    // The fixture is built inside the loop, so each language case starts after a reset of the
    // remembered choices.
    TDialogFixture f;
    SetLanguage(c.Language);
    THeaderForm header(nullptr);
    EXPECT_EQ(header.FEdBottom->text(), QString::fromUtf8(c.PageOf));
    TWatermarkForm watermark(nullptr, false);
    EXPECT_EQ(watermark.FEdText->text(), QString::fromUtf8(c.Watermark));
    TNumberForm numbers(nullptr);
    // Format index 2 yields the "Page {n} of {z}" pattern in the current language.
    numbers.FFormat->SetIndex(2);
    numbers.Confirm();
    EXPECT_EQ(numbers.Options().Format, QString::fromUtf8(c.PageOf));
  }
}

TEST(ContentDialogsTest, HeaderDialogPlaceholdersAndLimits) {
  TDialogFixture f;
  THeaderForm form(nullptr);
  EXPECT_EQ(form.FEdBottom->text(), QStringLiteral("Strana {n} z {z}"));
  EXPECT_EQ(form.FBottomAlign->Index(), 1);
  // InsertPlaceholder inserts at the cursor of the last edited box, so with no box edited yet it
  // changes nothing.
  form.InsertPlaceholder(QStringLiteral("{n}"));  // no box entered yet: nothing happens
  EXPECT_EQ(form.FEdTop->text(), QString());
  form.FEdBottom->setText(QStringLiteral("Strana {n} z "));
  form.FEdBottom->setFocus();
  form.FLastEdit = form.FEdBottom;  // offscreen windows get no focus events
  form.FEdBottom->setCursorPosition(form.FEdBottom->text().size());
  form.InsertPlaceholder(QStringLiteral("{z}"));
  EXPECT_EQ(form.FEdBottom->text(), QStringLiteral("Strana {n} z {z}"));

  struct TCase {
    QString Top, Bottom, Bottom2, Size, Start;
    int Warning;  // 0 = accepted
  };
  // Warning holds a message number, or 0 for accepted. The size is refused at 5 and 97 and
  // accepted at 96; the start is refused at 0 and 10000 and accepted at 9999. Characters the font
  // lacks in the top line are refused too.
  const QList<TCase> cases{
      {{}, QStringLiteral(" "), {}, QStringLiteral("11"), QStringLiteral("1"), 504},
      {{}, {}, QStringLiteral("Jen druhý řádek"), QStringLiteral("5"), QStringLiteral("1"), 489},
      {{}, {}, QStringLiteral("Jen druhý řádek"), QStringLiteral("97"), QStringLiteral("1"), 489},
      {{}, {}, QStringLiteral("Jen druhý řádek"), QStringLiteral("12"), QStringLiteral("0"), 488},
      {{}, {}, QStringLiteral("Jen druhý řádek"), QStringLiteral("12"), QStringLiteral("10000"), 488},
      {QStringLiteral("{datum} 東京"), {}, {}, QStringLiteral("12"), QStringLiteral("1"), kMsgFontLacksCharacters},
      {{}, {}, QStringLiteral("  Jen druhý řádek "), QStringLiteral("96"), QStringLiteral("9999"), 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Bottom2.toStdString() + " " + c.Size.toStdString() + " " + c.Start.toStdString());
    f.Warnings.clear();
    form.setResult(QDialog::Rejected);
    form.FEdTop->setText(c.Top);
    form.FEdBottom->setText(c.Bottom);
    form.FEdBottom2->setText(c.Bottom2);
    form.FEdSize->setText(c.Size);
    form.FEdStart->setText(c.Start);
    form.Confirm();
    EXPECT_EQ(Accepted(form), c.Warning == 0);
    if (c.Warning == 0) continue;
    ASSERT_EQ(f.Warnings.size(), 1);
    // The warning is compared only up to the message's first '%' placeholder.
    EXPECT_TRUE(f.Warnings[0].startsWith(MsgText(c.Warning).section(u'%', 0, 0))) << f.Warnings[0].toStdString();
  }
  form.FBottom2Align->SetIndex(2);
  const THeaderFooter got = form.Options();
  // Leading and trailing spaces of the second footer line are trimmed. Alignment index 2 gives the
  // bottom-right position, and the accepted options are remembered.
  EXPECT_EQ(got.Footer2, QStringLiteral("Jen druhý řádek"));
  EXPECT_EQ(got.Footer2Pos, spBottomRight);
  EXPECT_EQ(got.FontSize, 96);
  EXPECT_EQ(got.StartAt, 9999);
  EXPECT_EQ(RememberedHeaderFooter().Footer2, QStringLiteral("Jen druhý řádek"));
}

TEST(ContentDialogsTest, NumberDialogDefaultsFormatsAndMemory) {
  TDialogFixture f;
  SetLanguage(TLanguage::lgEN);
  {
    TNumberForm form(nullptr);
    // Defaults are format 0, bottom centre, size 11 and start 1. Size 0 is refused with a single
    // warning.
    EXPECT_EQ(form.FFormat->Index(), 0);
    EXPECT_EQ(form.FPosition->Index(), spBottomCenter);
    EXPECT_EQ(form.FEdSize->text(), QStringLiteral("11"));
    EXPECT_EQ(form.FEdStart->text(), QStringLiteral("1"));
    EXPECT_EQ(form.TileByCaption(msg::kPage312)->Caption(), QStringLiteral("Page 3 of 12"));
    form.FFormat->SetIndex(2);
    form.FEdSize->setText(QStringLiteral("0"));
    form.Confirm();
    EXPECT_FALSE(Accepted(form));
    ASSERT_EQ(f.Warnings.size(), 1);
    EXPECT_EQ(f.Warnings[0], MsgText(msg::kEnterFontSizeNumber));
    form.FEdSize->setText(QStringLiteral("14"));
    form.FEdStart->setText(QStringLiteral("3"));
    form.FChkSkip->setChecked(true);
    form.FPosition->SetIndex(spTopLeft);
    form.Confirm();
    ASSERT_TRUE(Accepted(form));
    const TNumberOptions got = form.Options();
    EXPECT_EQ(got.Format, QStringLiteral("Page {n} of {z}"));  // as the English preview shows it
    EXPECT_EQ(got.Position, spTopLeft);
    EXPECT_EQ(got.FontSize, 14);
  }
  // A new window restores the format, start, skip box and position confirmed above.
  TNumberForm again(nullptr);
  EXPECT_EQ(again.FFormat->Index(), 2);
  EXPECT_EQ(again.FEdStart->text(), QStringLiteral("3"));
  EXPECT_TRUE(again.FChkSkip->isChecked());
  EXPECT_EQ(again.FPosition->Index(), spTopLeft);
}

TEST(ContentDialogsTest, PreviewPlacesLinesAndPicturesLikeTheWriters) {
  TDialogFixture f;
  TPreviewPage page;
  // When a preview page is given, the dialog is 560 wide plus kPreviewColumn. A text dialog built
  // without one has no preview and is 560 wide.
  page.Size = QSizeF(842, 595);  // a landscape page as seen
  page.PageIndex = 1;
  page.PageCount = 5;
  TNumberForm form(nullptr, &page);
  ASSERT_NE(form.Preview(), nullptr);
  EXPECT_EQ(form.width(), 560 + kPreviewColumn);
  form.FPosition->SetIndex(spTopRight);
  QTest::mouseClick(form.FPosition->Tile(spTopRight)->Panel(), Qt::LeftButton);
  const QList<QRectF> rects = form.Preview()->PlacedRects();
  ASSERT_EQ(rects.size(), 1);
  // Placed rectangles are in page units with a 24-unit margin: right edge 842 − 24 = 818, and the
  // vertical edge 595 − 24 = 571.
  EXPECT_NEAR(rects[0].right(), 842 - 24, 0.01);
  EXPECT_NEAR(rects[0].bottom(), 595 - 24, 0.01);
  EXPECT_GT(rects[0].width(), 3);

  TStampForm stamp(nullptr, false, TRectF{}, &page);
  stamp.ChoosePicture(Picture(NewTempDir(QStringLiteral("preview"))));
  const QList<QRectF> picture = stamp.Preview()->PlacedRects();
  ASSERT_EQ(picture.size(), 1);
  // The picture is 25 percent of the page width, 842 × 0.25 = 210.5, and half that high, 105.25,
  // from the 2:1 image. Its left edge is 842 − 24 − 210.5 = 607.5.
  EXPECT_NEAR(picture[0].width(), 842 * 0.25, 0.01);
  EXPECT_NEAR(picture[0].height(), 842 * 0.25 / 2, 0.01);
  EXPECT_NEAR(picture[0].left(), 842 - 24 - 842 * 0.25, 0.01);
  EXPECT_NEAR(picture[0].top(), 24, 0.01);

  TTextForm without(nullptr, false);
  EXPECT_EQ(without.Preview(), nullptr);
  EXPECT_EQ(without.width(), 560);
}

