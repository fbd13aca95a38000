// The program's file dialogs over a real folder: every detail column shows
// its whole text (long names, types and dates), as the user reads them.

#include "OrganizerTestSupport.h"
#include "TestSupport.h"
#include "uFileDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <algorithm>

using namespace korvane::test;

namespace {

// The width a column's contents ask for, as the view itself measures it.
int ContentsWidth(QTreeView *view, int column) {
  struct TMeasuredTree : QTreeView {
    using QTreeView::sizeHintForColumn;
  };
  return static_cast<TMeasuredTree *>(view)->sizeHintForColumn(column);
}

TEST(FileDialogs, DetailColumnsShowTheirWholeTexts) {
  EnsureApp();
  const QString folder = NewTempDir(QStringLiteral("dlg"));
  const QString longName = QStringLiteral("Smlouva o dílo na rekonstrukci bytového domu v Českých Budějovicích - upraveno.pdf");
  WriteAll(folder + u'/' + longName, QByteArray("%PDF-1.4\n"));
  WriteAll(folder + QStringLiteral("/a.pdf"), QByteArray("%PDF-1.4\n"));
  QFileDialog dialog(nullptr, QStringLiteral("Open"), folder, DialogFilter(QStringLiteral("PDF (*.pdf)|*.pdf")));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setViewMode(QFileDialog::Detail);
  FitFileDialogColumns(dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 100 && view->model()->rowCount(view->rootIndex()) < 2; ++i) QTest::qWait(20);
  ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 2);
  QApplication::processEvents();
  QHeaderView *header = view->header();
  for (int column = 0; column < header->count(); ++column) {
    if (header->isSectionHidden(column)) continue;
    SCOPED_TRACE(column);
    const int needed = std::max(header->sectionSizeHint(column), ContentsWidth(view, column));
    EXPECT_GE(header->sectionSize(column), needed) << "cut: " << header->model()->headerData(column, Qt::Horizontal).toString().toStdString();
  }
  EXPECT_GE(dialog.width(), 900);
}

}  // namespace
