// Signing from the organizer while it is up over the viewer: the viewer
// then shows the signed file as a fresh document, with nothing to save.

#include "../organizer/OrganizerTestSupport.h"
#include "../organizer/SignTestSupport.h"
#include "TestSupport.h"
#include "uLang.h"
#include "uPagesForm.h"
#include "uSignForm.h"
#include "uViewerForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace korvane::test;

namespace {

class ViewerSignTest : public TSignUiTest {};

}  // namespace

TEST_F(ViewerSignTest, SignedFileReplacesTheDocumentWithoutUnsavedChanges) {
  AddSigner(QStringLiteral("Jan Novak"));
  const QString dir = NewTempDir(QStringLiteral("vsign"));
  const QString source = WritePdf(dir, QStringLiteral("a.pdf"), 2);
  const QString target = dir + QStringLiteral("/a-signed.pdf");
  TViewerForm viewer;
  TPagesForm organizer(&viewer);
  viewer.AskMsg = [](const QString &, TMsgDlgType, TMsgDlgButtons) { return int(mrNo); };
  organizer.AskSave = [&](const QString &, const QString &) { return target; };
  organizer.AskSignature = [](bool, bool, TSignChoice &choice) {
    choice.Cert = ListSigningCertificates().value(0).Handle;
    choice.SignerName = QStringLiteral("Jan Novak");
    return true;
  };
  ASSERT_EQ(organizer.OpenFiles({source}, true), 1);
  organizer.AttachViewer(&viewer);
  viewer.resize(900, 700);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  QTest::keyClick(viewer.PageArea(), Qt::Key_PageDown);
  ASSERT_EQ(viewer.PageIndex(), 1);

  TModalDriver driver;
  driver.On<TPagesForm>([](TPagesForm *form) { form->SignWithCertificate(); });
  viewer.OrganizePages();
  EXPECT_EQ(driver.Handled(), 1);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0].Kind, mtInformation) << Messages[0].Text.toStdString();
  EXPECT_FALSE(organizer.isVisible());
  EXPECT_EQ(organizer.Pages().DocFile(), target);
  EXPECT_EQ(organizer.Pages().Count(), 2);
  EXPECT_EQ(viewer.PageIndex(), 0) << "a new document starts at its first page";
  EXPECT_FALSE(viewer.IsDirty()) << "saving would break the signature";
}
