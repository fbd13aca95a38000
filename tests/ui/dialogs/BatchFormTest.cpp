// The batch window driven offscreen: its list, the operation's suffix, the
// checks before a run, a run with a damaged file, a stop between files and
// the summaries.

#include "OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uBatchForm.h"
#include "uFormat.h"
#include "uHeaderForm.h"
#include "uNumberForm.h"
#include "uStampForm.h"
#include "uWatermarkForm.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPdfium.h"
#include "uQpdf.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimer>

namespace korvane::test {
namespace {

struct TShown {
  QString Text;
  TMsgDlgType Kind;
};

class BatchFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureApp();
    SetDynamicXfaQuery(&IsDynamicXfaFile);
    FIn = NewTempDir(QStringLiteral("batch-in"));
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Shown.append({text, kind});
      return Answers.isEmpty() ? int(mrOk) : Answers.takeFirst();
    });
    Form = std::make_unique<TBatchForm>(nullptr);
    Form->OpenFolder = [this](const QString &folder) { Opened << folder; };
  }
  void TearDown() override {
    Form.reset();
    SetOrganizerMessageHook(nullptr);
  }
  void ChooseOp(TBatchOp op) {
    const int index = Form->FCbOp->findData(static_cast<int>(op));
    ASSERT_GE(index, 0);
    Form->FCbOp->setCurrentIndex(index);
  }
  // The proposed output folder beside the first file, named in the interface language.
  QString OutFolder() const { return FIn + u'/' + MsgText(msg::kProcessed); }
  QString Damaged(const QString &name) {
    const QString path = FIn + u'/' + name;
    WriteAll(path, "not a pdf");
    return path;
  }

  QString FIn;
  std::unique_ptr<TBatchForm> Form;
  QList<TShown> Shown;
  QList<int> Answers;
  QStringList Opened;
};

// Every operation has a name of its own in the list, and the proposed output
// folder is named in the interface language.
TEST_F(BatchFormTest, EveryOperationIsListedUnderItsOwnNameAndTheFolderInTheLanguage) {
  const QString a = WritePdf(FIn, QStringLiteral("a.pdf"), 1);
  for (const TLanguage language : {TLanguage::lgEN, TLanguage::lgCS}) {
    SetLanguage(language);
    TBatchForm form(nullptr);
    form.AddPaths({a});
    EXPECT_EQ(form.FEdOutDir->text(), FIn + (language == TLanguage::lgEN ? "/processed" : "/zpracovano"));
    QStringList names;
    for (int i = 0; i < form.FCbOp->count(); ++i) names << form.FCbOp->itemText(i);
    EXPECT_EQ(names.size(), kBatchOpCount);
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size()) << names.join(u'|').toStdString();
    EXPECT_EQ(form.FCbOp->itemText(form.FCbOp->findData(int(boOcr))), MsgText(msg::kTextRecognitionOcr));
    EXPECT_EQ(form.FCbOp->itemText(form.FCbOp->findData(int(boRedact))), MsgText(msg::kRedact));
  }
  SetLanguage(TLanguage::lgEN);
}

TEST(BatchFolderOpening, OnlyInADesktopSession) {
  struct TCase {
    const char *Name;
    QStringList Variables;
    const char *Platform;
    bool Opens;
  };
  const TCase cases[] = {
      {"a desktop", {QStringLiteral("XDG_CURRENT_DESKTOP=KDE")}, "xcb", true},
      {"a named session", {QStringLiteral("DESKTOP_SESSION=gnome")}, "wayland", true},
      {"a display without a desktop (ssh -X)", {QStringLiteral("DISPLAY=:10")}, "xcb", false},
      {"a server", {}, "offscreen", false},
      {"a desktop variable, no display", {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")}, "offscreen", false},
  };
  for (const TCase &c : cases) {
    QProcessEnvironment environment;
    for (const QString &variable : c.Variables) environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    EXPECT_EQ(DesktopSessionPresent(environment, QLatin1String(c.Platform)), c.Opens) << c.Name;
  }
}

TEST_F(BatchFormTest, SuffixFollowsTheOperationUnlessTyped) {
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kMerged));  // merge comes first
  ChooseOp(boRotate);
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kEditedBatchCli));
  EXPECT_TRUE(Form->FCbRotation->isVisibleTo(Form.get()));
  Form->FEdSuffix->setText(QStringLiteral("-moje"));
  ChooseOp(boMerge);
  EXPECT_EQ(Form->FEdSuffix->text(), MsgText(msg::kMerged));
  Form->FEdSuffix->setText(QStringLiteral("vse"));
  ChooseOp(boFlatten);
  EXPECT_EQ(Form->FEdSuffix->text(), QStringLiteral("vse"));
  EXPECT_FALSE(Form->FCbRotation->isVisibleTo(Form.get()));
}

TEST_F(BatchFormTest, FilesAreListedOnceAndDropsTakeWhatTheOperationTakes) {
  ChooseOp(boRotate);
  const QString a = WritePdf(FIn, QStringLiteral("a.pdf"), 1);
  Form->AddPaths({a, a});
  Form->AddPaths({a});
  EXPECT_EQ(Form->Files(), QStringList{a});
  EXPECT_EQ(Form->FEdOutDir->text(), OutFolder());

  const QString folder = NewTempDir(QStringLiteral("drop"));
  WritePdf(folder, QStringLiteral("z.pdf"), 1);
  WritePdf(folder, QStringLiteral("b.PDF"), 1);
  WriteAll(folder + QStringLiteral("/notes.txt"), "x");
  WriteAll(folder + QStringLiteral("/p.png"), "x");
  EXPECT_EQ(Form->DroppedPaths({folder, folder + QStringLiteral("/notes.txt")}),
            (QStringList{folder + QStringLiteral("/b.PDF"), folder + QStringLiteral("/z.pdf")}));
  ChooseOp(boFromImages);
  EXPECT_EQ(Form->DroppedPaths({folder}), QStringList{folder + QStringLiteral("/p.png")});
}

TEST_F(BatchFormTest, ContentOperationsTakeTheirSettingsFromTheContentDialogs) {
  const QList<TBatchOp> offered = TBatchForm::OfferedOps();
  for (const TBatchOp op : {boStamp, boNumber, boHeader, boWatermark}) EXPECT_TRUE(offered.contains(op)) << op;
  const QString a = WritePdf(FIn, QStringLiteral("smlouva.pdf"), 2);
  const QString out = FIn + QStringLiteral("/vystup");
  // The dialogs themselves fill the job, as the settings tile would.
  Form->AskSettings = [](TBatchOp op, TBatchJob &job) {
    if (op == boNumber) {
      TNumberForm form(nullptr);
      form.FFormat->SetIndex(1);
      form.Confirm();
      job.Number = form.Options();
      return form.result() == QDialog::Accepted;
    }
    if (op == boHeader) {
      THeaderForm form(nullptr);
      form.FEdTop->setText(QStringLiteral("Důvěrné: {soubor}"));
      form.Confirm();
      job.Header = form.Options();
      return form.result() == QDialog::Accepted;
    }
    return false;
  };
  struct TCase {
    TBatchOp Op;
    QString Page2;  // text the second page of the result shows
  };
  for (const TCase &c : {TCase{boNumber, QStringLiteral("2 / 2")}, TCase{boHeader, QStringLiteral("Důvěrné: smlouva")}}) {
    SCOPED_TRACE(c.Op);
    ChooseOp(c.Op);
    Form->FList->clear();
    Form->AddPaths({a});
    Form->FEdOutDir->setText(out);
    Form->FEdSuffix->setText(QStringLiteral("-%1").arg(int(c.Op)));
    Form->SettingsClicked();
    Shown.clear();
    Form->StartClicked();
    const QString result = out + QStringLiteral("/smlouva-%1.pdf").arg(int(c.Op));
    ASSERT_TRUE(QFileInfo::exists(result)) << (Shown.isEmpty() ? std::string() : Shown[0].Text.toStdString());
    TPdfDocument doc(result, QString());
    EXPECT_TRUE(doc.PageText(1).contains(c.Page2)) << doc.PageText(1).toStdString();
  }
  ForgetHeaderFooter();
  ForgetNumberOptions();
}

TEST_F(BatchFormTest, StartChecksTheListTheFolderAndTheSettings) {
  ChooseOp(boShrink);
  Form->StartClicked();
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1)});
  Form->FEdOutDir->setText(QStringLiteral("  "));
  Form->StartClicked();
  Form->FEdOutDir->setText(FIn + QStringLiteral("/out"));
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 3);
  EXPECT_EQ(Shown[0].Text, MsgText(msg::kAddFilesToProcess));
  EXPECT_EQ(Shown[1].Text, MsgText(msg::kSelectFolderWhereOutput));
  EXPECT_EQ(Shown[2].Text, MsgText(msg::kClickSettingsFirstConfigure));
  for (const TShown &s : Shown) EXPECT_EQ(s.Kind, mtWarning);
  EXPECT_FALSE(QDir(FIn + QStringLiteral("/out")).exists());

  // Settings given: the run goes.
  Form->AskSettings = [](TBatchOp, TBatchJob &job) {
    job.Shrink = TShrinkOptions{slEmail, 72, 50};
    return true;
  };
  Form->SettingsClicked();
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 4);
  EXPECT_EQ(Shown[3].Text, Format(MsgText(msg::kDoneProcessedNN), {1, 1, QDir::toNativeSeparators(FIn + QStringLiteral("/out"))}));
  EXPECT_EQ(Opened, QStringList{FIn + QStringLiteral("/out")});
}

TEST_F(BatchFormTest, SigningAsksFirstAndNoRunsNothing) {
  ChooseOp(boSign);
  Form->AskSettings = [](TBatchOp, TBatchJob &) { return true; };
  Form->SettingsClicked();
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), WritePdf(FIn, QStringLiteral("b.pdf"), 1)});
  Answers = {mrNo};
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text, Format(MsgText(msg::kYouAboutToSign), {2}));
  EXPECT_FALSE(QDir(OutFolder()).exists());
}

TEST_F(BatchFormTest, SignedFilesAreChangedOnlyAfterTheQuestion) {
  const QString signedFile = FIn + QStringLiteral("/podepsany.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado-T.pdf")), signedFile));
  ChooseOp(boRotate);
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), signedFile});
  const QString out = OutFolder();
  for (const int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer == mrYes ? "yes" : "no");
    QDir(out).removeRecursively();
    Shown.clear();
    Answers = {answer};
    Form->StartClicked();
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].Text, Format(MsgText(msg::kSignSignedFilesInBatch), {1}));
    const QStringList expected = answer == mrYes ? QStringList{QStringLiteral("a-upraveno.pdf"),
                                                               QStringLiteral("podepsany-upraveno.pdf")}
                                                 : QStringList{QStringLiteral("a-upraveno.pdf")};
    EXPECT_EQ(QDir(out).entryList(QDir::Files), expected);
    EXPECT_EQ(Shown[1].Text.contains(Format(MsgText(msg::kSignedFileKept), {QStringLiteral("podepsany.pdf")})), answer == mrNo)
        << Shown[1].Text.toStdString();
  }
}

TEST_F(BatchFormTest, ADamagedFileIsNamedInTheSummaryAndTheOthersAreDone) {
  ChooseOp(boRotate);
  Form->AddPaths({WritePdf(FIn, QStringLiteral("a.pdf"), 1), Damaged(QStringLiteral("b.pdf")),
                  WritePdf(FIn, QStringLiteral("c.pdf"), 2)});
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Kind, mtWarning);
  EXPECT_TRUE(Shown[0].Text.startsWith(Format(MsgText(msg::kProcessedNNFile), {2, 3, QString(), QString()}).left(10)));
  EXPECT_TRUE(Shown[0].Text.contains(QStringLiteral("b.pdf — "))) << Shown[0].Text.toStdString();
  const QString out = OutFolder();
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{QStringLiteral("a-upraveno.pdf"), QStringLiteral("c-upraveno.pdf")}));
  EXPECT_TRUE(Opened.isEmpty());
  EXPECT_FALSE(Form->Running());
  EXPECT_TRUE(Form->FTileClose->Enabled());
}

TEST_F(BatchFormTest, TwelveFailuresListTheFirstTen) {
  ChooseOp(boFlatten);
  QStringList files;
  for (int i = 1; i <= 12; ++i) files << Damaged(QStringLiteral("bad%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
  Form->AddPaths(files);
  Form->StartClicked();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text.count(QStringLiteral(" — ")), 10);
  EXPECT_TRUE(Shown[0].Text.contains(QStringLiteral("bad10.pdf")));
  EXPECT_FALSE(Shown[0].Text.contains(QStringLiteral("bad11.pdf")));
}

TEST_F(BatchFormTest, StopDuringTheSecondFileEndsAfterIt) {
  ChooseOp(boRotate);
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) Form->AddPaths({WritePdf(FIn, QString::fromLatin1(name), 1)});
  // Presses the start tile (now "Zastavit") while the second file runs.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [this] {
    if (Form->Running() && Form->FLbStatus->text().startsWith(Format(MsgText(msg::kFileNN), {2, 4, QString()}))) {
      EXPECT_EQ(Form->FTileStart->Caption(), MsgText(msg::kStop));
      EXPECT_FALSE(Form->FTileClose->Enabled());
      Form->StartClicked();
    }
  });
  watcher.start(0);
  Form->StartClicked();
  watcher.stop();
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_EQ(Shown[0].Text,
            Format(MsgText(msg::kStoppedProcessedNN), {2, 4, QDir::toNativeSeparators(OutFolder())}));
  EXPECT_EQ(QDir(OutFolder()).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(Form->FTileStart->Caption(), MsgText(msg::kStart));
}

}  // namespace
}  // namespace korvane::test
