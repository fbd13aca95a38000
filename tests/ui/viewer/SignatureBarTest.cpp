// The signature bar on its own: over a session and a small host, without a
// viewer window or an organizer.

#include "../organizer/OrganizerTestSupport.h"
#include "../organizer/SignTestSupport.h"
#include "StillPageView.h"
#include "TestSupport.h"
#include "uDocumentSession.h"
#include "uLang.h"
#include "uLongTerm.h"
#include "uPdfium.h"
#include "uSignatureBar.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <memory>

using namespace korvane::test;

namespace {

class SignatureBarTest : public TSignUiTest {};

// The page view as the bar sees it: a document of any file it asks for.
struct TFakeBarView : TStillPageView {
  std::unique_ptr<TPdfDocument> Doc;
  TPdfDocument *ViewDocument(const QString &fileName) override {
    Doc = std::make_unique<TPdfDocument>(fileName, QString());
    return Doc.get();
  }
};

// The window's frame as the bar sees it: only full screen matters.
struct TFakeFrame : TViewerFrameControl {
  bool Full = false;
  void UpdateTitleAndControls() override {}
  bool FullScreen() const override { return Full; }
  void WatchKeys() override {}
  void ShowStatus(const QString &) override {}
};

// The window as the bar sees it: answers from fields, and what was asked of it.
struct TFakeBarHost : TSignatureBarHost {
  bool Dirty = false;
  TFakeFrame Frame;
  QStringList Shown;
  QList<TShownMessage> Told;
  TFakeBarView View;

  bool IsDirty() const override { return Dirty; }
  TViewerFrameControl &FrameControl() override { return Frame; }
  TPageViewControl &PageViewControl() override { return View; }
  bool ViewerOpenFile(const QString &fileName) override {
    Shown.append(fileName);
    return false;
  }
  void OpenDocument(const QString &fileName) override { Shown.append(fileName); }
  void Label(std::function<void()> relabel) override { relabel(); }
  int Msg(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
    Told.append({text, kind, buttons});
    return mrOk;
  }
};

struct TBarOverSession {
  TBarOverSession() : Bar(Host, &Window) {
    Window.resize(900, 40);
    Bar.resize(900, 34);
    Window.show();
    Bar.AttachSession(&Session);
  }
  QWidget Window;
  TFakeBarHost Host;
  TSignatureBar Bar;
  TDocumentSession Session;
};

// The signatures the verification finds in a file on its own.
qsizetype SignatureCount(const QString &file) {
  TPdfSigInfos infos = VerifyPdfSignatures(file);
  const qsizetype count = infos.size();
  FreeSigInfos(infos);
  return count;
}

QByteArray Bytes(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(SignatureBarTest, VerifiesEachDocumentTheSessionOpensAndHidesForUnsignedOnes) {
  const QString dir = NewTempDir(QStringLiteral("sbar"));
  const QString fixture = Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf"));
  const QString file = dir + QStringLiteral("/doc.pdf");
  const QString other = dir + QStringLiteral("/other.pdf");
  ASSERT_TRUE(QFile::copy(fixture, file));
  ASSERT_TRUE(QFile::copy(fixture, other));
  const QString plain = WritePdf(dir, QStringLiteral("plain.pdf"), 1);
  const qsizetype signatures = SignatureCount(file);
  ASSERT_GT(signatures, 0);
  TBarOverSession b;

  ASSERT_EQ(b.Session.OpenFiles({file}, true), 1);
  b.Bar.Check();
  ASSERT_EQ(b.Bar.Signatures().size(), signatures);
  EXPECT_TRUE(b.Bar.isVisible());
  EXPECT_FALSE(b.Bar.Text().isEmpty());

  // Written over under the same name and opened again: the session's
  // DocumentReplaced alone makes the bar verify afresh.
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QFile::copy(plain, file));
  ASSERT_EQ(b.Session.OpenFiles({file}, true), 1);
  b.Bar.Check();
  EXPECT_TRUE(b.Bar.Signatures().isEmpty());
  EXPECT_FALSE(b.Bar.isVisible());

  ASSERT_EQ(b.Session.OpenFiles({other}, true), 1);
  b.Host.Frame.Full = true;
  b.Bar.Check();
  EXPECT_EQ(b.Bar.Signatures().size(), signatures);
  EXPECT_FALSE(b.Bar.isVisible()) << "nothing shows in full screen";
  b.Host.Frame.Full = false;
  b.Bar.Check();
  EXPECT_TRUE(b.Bar.isVisible()) << "the verified list is kept for the same file";
}

TEST_F(SignatureBarTest, ValidationDataWaitsUntilTheDocumentIsSaved) {
  SetLanguage(TLanguage::lgEN);
  const QString dir = NewTempDir(QStringLiteral("sbarlt"));
  const QString signedFile = dir + QStringLiteral("/signed.pdf");
  ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("signed-pdfs/doc-firmado.pdf")), signedFile));
  const QByteArray before = Bytes(signedFile);
  TBarOverSession b;
  ASSERT_EQ(b.Session.OpenFiles({signedFile}, true), 1);
  b.Bar.Check();
  ASSERT_FALSE(b.Bar.Signatures().isEmpty());

  b.Host.Dirty = true;
  QTest::mouseClick(b.Bar.AddValidationTile()->Panel(), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(b.Host.Told.size(), 1);
  EXPECT_EQ(b.Host.Told[0].Text, MsgText(longtermmsg::kUnsaved));
  EXPECT_EQ(b.Host.Told[0].Kind, mtWarning);
  EXPECT_TRUE(b.Host.Shown.isEmpty()) << "nothing is shown again";
  EXPECT_EQ(Bytes(signedFile), before) << "the file stays as it was";
}
