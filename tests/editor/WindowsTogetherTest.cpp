// The viewer and the organizer over one session, as the program runs them:
// what is done in the organizer while it is up over the viewer is what the
// viewer shows and saves afterwards.

#include "../ui/organizer/OrganizerTestSupport.h"
#include "../ui/organizer/SignTestSupport.h"
#include "../ui/viewer/ViewerWindowFixture.h"
#include "TestSupport.h"
#include "uCert.h"
#include "uLang.h"
#include "uModeBar.h"
#include "uOrganizerForm.h"
#include "uSignForm.h"
#include "uViewerForm.h"
#include "uPageViewPart.h"
#include "uViewerFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTest>

using namespace korvane::test;

namespace {

class SignFromOrganizerTest : public TSignUiTest {};
class OrganizerOverViewerTest : public TViewerWindowTest {};

}  // namespace

// Signing from the organizer while it is up over the viewer: the viewer
// then shows the signed file as a fresh document, with nothing to save.
TEST_F(SignFromOrganizerTest, SignedFileReplacesTheDocumentWithoutUnsavedChanges) {
  AddSigner(QStringLiteral("Jan Novak"));
  const QString dir = NewTempDir(QStringLiteral("vsign"));
  const QString source = WritePdf(dir, QStringLiteral("a.pdf"), 2);
  const QString target = dir + QStringLiteral("/a-signed.pdf");
  TViewerForm viewer;
  TDocumentSession organizerSession;
  TOrganizerForm organizer(organizerSession, &viewer);
  viewer.AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };
  organizerSession.AskSave = [&](const QString &, const QString &) { return target; };
  organizerSession.AskSignature = [](bool, bool, TSignChoice &choice) {
    choice.Cert = ListSigningCertificates().value(0).Handle;
    choice.SignerName = QStringLiteral("Jan Novak");
    return true;
  };
  ASSERT_EQ(organizerSession.OpenFiles({source}, true), 1);
  organizer.AttachViewer(&viewer);
  viewer.resize(900, 700);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  QTest::keyClick(viewer.PageView()->PageArea(), Qt::Key_PageDown);
  ASSERT_EQ(viewer.PageView()->PageIndex(), 1);

  TModalDriver driver;
  driver.On<TOrganizerForm>([](TOrganizerForm *form) { form->SignWithCertificate(); });
  viewer.Frame()->OrganizePages();
  EXPECT_EQ(driver.Handled(), 1);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtInformation) << Messages[0].Text.toStdString();
  EXPECT_FALSE(organizer.isVisible());
  EXPECT_EQ(organizerSession.Pages().DocFile(), target);
  EXPECT_EQ(organizerSession.Pages().Count(), 2);
  EXPECT_EQ(viewer.PageView()->PageIndex(), 0) << "a new document starts at its first page";
  EXPECT_FALSE(viewer.IsDirty()) << "saving would break the signature";
}

// Every page deleted in the organizer, then a file added: Save As in the
// viewer proposes the added file's folder and name (with " - upraveno"),
// not the temporary file the pages are read from.
TEST_F(OrganizerOverViewerTest, SaveAsProposesTheAddedFilesFolderAndName) {
  const QString sub = Folder + QStringLiteral("/dokumenty");
  QDir().mkpath(sub);
  Viewer->AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };  // not saved first
  TOrganizerForm organizer(*Session, Viewer.get());
  QString proposed;
  Session->AskSave = [&proposed](const QString &, const QString &name) {
    proposed = name;
    return QString();  // cancelled
  };
  const QString file = sub + QStringLiteral("/zprava-added.pdf");
  WriteAll(file, MakeSimplePdf(2));
  const auto organize = [this, &organizer, file] {
    organizer.SelectAll();
    organizer.DeleteSelected();
    Session->AskOpen = [file](const QString &, const QString &) { return QStringList{file}; };
    organizer.AddPdf();
  };
  Viewer->AttachSession(Session.get(), organize);
  Viewer->Frame()->OrganizePages();
  ASSERT_EQ(Session->Pages().Count(), 2);
  PressMode(mdText);
  TypeAt(QPoint(80, 120), QStringLiteral("Upraveno"));
  Viewer->Frame()->RefreshMenu();
  Viewer->Frame()->MenuItem(msg::kSaveAs)->trigger();
  EXPECT_EQ(proposed, sub + QStringLiteral("/zprava-added") + MsgText(msg::kEdited) + QStringLiteral(".pdf"));
}
