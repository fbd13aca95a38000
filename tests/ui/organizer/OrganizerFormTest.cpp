/*
 * Drives the organizer form and its document session through whole user tasks: opening and
 * dropping files, dragging and moving pages, rotating, deleting, undo, inserting PDFs and images,
 * saving, saving a selection and protecting. The saved files are then read back with
 * DescribePages, qpdf or the tagged model. TFormFixture routes every message box into a list,
 * answers it with Answer, and answers the session's save prompt with SaveTarget, so a test sets
 * those two before the call that asks. Other tests check the status line, which tiles are on,
 * caption fitting per language, the hand-over to a viewer and the real save dialog.
 */
#include "OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TaggedModel.h"
#include "TestSupport.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageGrid.h"
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uSettings.h"
#include "uStartup.h"
#include "uTiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace korvane::test;

namespace {

struct TShownMessage {
  QString Text;
  TMsgDlgType Kind;
};

// An organizer whose message boxes and file dialogs are answered by the test.
struct TFormFixture {
  QString Dir;
  QList<TShownMessage> Messages;
  // Returned for every message box; mrYes confirms questions unless a test changes it.
  int Answer = mrYes;
  // The path AskSave returns, set by a test before each save.
  QString SaveTarget;
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TOrganizerForm> Form;
  TFormFixture() {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("form"));
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Messages.append({text, kind});
      return Answer;
    });
    Session = std::make_unique<TDocumentSession>();
    Form = std::make_unique<TOrganizerForm>(*Session);
    Session->AskSave = [this](const QString &, const QString &) { return SaveTarget; };
  }
  // Form is freed before the Session it was built on, and the hook, which captures this, is
  // removed only afterwards.
  ~TFormFixture() {
    Form.reset();
    Session.reset();
    SetOrganizerMessageHook(nullptr);
  }
  TPageList &Pages() { return Session->Pages(); }
  // Every page is 500 points high; the width tells the sources apart.
  QString Pdf(const QString &name, int pages, double width) { return WritePdf(Dir, name, pages, width, 500); }
  // Clears first, so exactly the given indexes end up selected.
  void Select(std::initializer_list<int> indexes) {
    Pages().ClearSelection();
    for (int i : indexes) Pages().SetSelected(i, true);
  }
};

// Pages of the saved file identified by their width (one width per source)
// and text ("Page N"), with their shown size.
QStringList DescribePages(const QString &file) {
  TPdfDocument doc(file, QString());
  QStringList pages;
  for (int i = 0; i < doc.PageCount(); ++i) {
    const TSizeF size = doc.PageSize(i);
    pages << QStringLiteral("%1x%2 %3").arg(qRound(size.Width)).arg(qRound(size.Height)).arg(doc.PageText(i).trimmed());
  }
  return pages;
}

TEST(OrganizerFormTest, OpenReorderRotateDeleteAndSaveAs) {
  TFormFixture f;
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 3, 200), b = f.Pdf(QStringLiteral("b.pdf"), 2, 400);
  EXPECT_EQ(f.Session->OpenFiles({a, b}, true), 2);
  ASSERT_EQ(f.Pages().Count(), 5);
  EXPECT_TRUE(f.Pages().DocFile().isEmpty());  // two files make a new document

  // Drag b's first page (index 3) in front of everything, through the grid.
  TPageGrid *grid = f.Form->Grid();
  f.Form->show();
  QApplication::processEvents();
  // The press starts on the centre of cell 3, b's first page. The move and release near the
  // viewport's top left put that page at the front.
  const QPoint from = PageGridGeometry::CellRect(3, grid->Columns(), 0).center();
  auto send = [grid](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // Sent straight to the viewport, with the global position mapped from the local point.
    QMouseEvent event(type, at, grid->viewport()->mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(grid->viewport(), &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, QPoint(40, 60), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, QPoint(20, 60), Qt::LeftButton, Qt::NoButton);

  // After the drag the list is b1 a1 a2 a3 b2. Rotating index 1 turns a1 and deleting index 4
  // removes b2, leaving 4 pages.
  f.Select({1});
  f.Form->RotateSelected();
  f.Select({4});
  f.Form->DeleteSelected();
  EXPECT_TRUE(f.Messages.isEmpty());
  ASSERT_EQ(f.Pages().Count(), 4);

  f.SaveTarget = f.Dir + QStringLiteral("/out.pdf");
  f.Session->SaveAs(false);
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtInformation);
  EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kDoneFileHasBeen), {f.SaveTarget}));
  // b1 is 400×500, a1 turned shows as 500×200, and a2 and a3 stay 200×500.
  EXPECT_EQ(DescribePages(f.SaveTarget),
            (QStringList{"400x500 Page 1", "500x200 Page 1", "200x500 Page 2", "200x500 Page 3"}));
  // The saved file becomes the document file.
  EXPECT_EQ(f.Pages().DocFile(), f.SaveTarget);
  const TRunResult check = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), f.SaveTarget});
  EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();

  // Saving only the selection.
  f.Select({0, 3});
  f.SaveTarget = f.Dir + QStringLiteral("/selected.pdf");
  f.Session->SaveAs(true);
  EXPECT_EQ(DescribePages(f.SaveTarget), (QStringList{"400x500 Page 1", "200x500 Page 3"}));
  EXPECT_EQ(f.Pages().DocFile(), f.Dir + QStringLiteral("/out.pdf"));  // unchanged by a partial save
}

TEST(OrganizerFormTest, SavingOverASourceIsRefused) {
  TFormFixture f;
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 2, 200), b = f.Pdf(QStringLiteral("b.pdf"), 1, 300);
  f.Session->OpenFiles({a, b}, true);
  const QByteArray before = ReadAll(b);
  // The same file under a second spelling, through "/./", must be refused too.
  for (const QString &target : {b, f.Dir + QStringLiteral("/./b.pdf")}) {
    f.Messages.clear();
    f.SaveTarget = target;
    f.Session->SaveAs(false);
    ASSERT_EQ(f.Messages.size(), 1) << target.toStdString();
    EXPECT_EQ(f.Messages[0].Text, MsgText(msg::kCannotSaveToThis));
    EXPECT_EQ(f.Messages[0].Kind, mtWarning);
  }
  EXPECT_EQ(ReadAll(b), before);
  EXPECT_EQ(f.Pages().Count(), 3);
}

// Protection assembles the list and encrypts it when a password is given.
TEST(OrganizerFormTest, ProtectEncryptsOrCopies) {
  struct TCase {
    const char *Password;
    bool LockForm;
    int IsEncryptedExit;  // qpdf --is-encrypted: 0 encrypted, 2 not
  };
  // Only a password encrypts: with an empty one, qpdf --is-encrypted exits 2 even when LockForm is
  // set.
  const TCase cases[] = {{"tajne-heslo", false, 0}, {"", true, 2}, {"", false, 2}};
  for (const TCase &c : cases) {
    TFormFixture f;
    f.Session->OpenFiles({f.Pdf(QStringLiteral("a.pdf"), 3, 200)}, true);
    f.Session->AskSecurity = [&c](TSecurityChoice &choice) {
      choice.Password = QString::fromUtf8(c.Password);
      choice.LockForm = c.LockForm;
      return true;
    };
    f.SaveTarget = f.Dir + QStringLiteral("/protected.pdf");
    f.Session->Protect();
    ASSERT_EQ(f.Messages.size(), 1) << c.Password;
    EXPECT_EQ(f.Messages[0].Kind, mtInformation) << f.Messages[0].Text.toStdString();
    EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), f.SaveTarget}).ExitCode,
              c.IsEncryptedExit);
    // --password= with an empty value also opens the unencrypted copies, so every case must read
    // back 3 pages.
    const TRunResult pages = RunProgram(
        QStringLiteral("qpdf"), {QStringLiteral("--password=") + QString::fromUtf8(c.Password),
                                 QStringLiteral("--show-npages"), f.SaveTarget});
    EXPECT_EQ(pages.Output.trimmed(), "3");
  }
}

TEST(OrganizerFormTest, SaveReplacesTheDocumentFile) {
  TFormFixture f;
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 3, 200);
  f.Session->OpenFiles({a}, true);
  EXPECT_EQ(f.Pages().DocFile(), a);
  f.Select({0});
  f.Form->DeleteSelected();
  f.Session->Save();
  EXPECT_TRUE(f.Messages.isEmpty());
  // Deleting page 1 and saving writes pages 2 and 3 over a.pdf.
  EXPECT_EQ(DescribePages(a), (QStringList{"200x500 Page 2", "200x500 Page 3"}));
  ASSERT_EQ(f.Pages().Count(), 2);
  EXPECT_EQ(f.Pages().Items(0).SourceIndex, 0);  // the list now reads the saved file
}

// A damaged file among dropped files is reported; the others open, and
// files that are no PDF are ignored.
TEST(OrganizerFormTest, DroppedFilesWithADamagedOne) {
  TFormFixture f;
  // two.PDF checks that an upper-case extension is taken as a PDF.
  const QString good1 = f.Pdf(QStringLiteral("one.pdf"), 2, 200), good2 = f.Pdf(QStringLiteral("two.PDF"), 1, 300);
  const QString damaged = f.Dir + QStringLiteral("/damaged.pdf");
  // A PDF header with no objects behind it.
  WriteAll(damaged, "%PDF-1.4\ngarbage, no objects at all\n");
  const QString picture = f.Dir + QStringLiteral("/scan.jpg");
  WriteAll(picture, "not read");
  f.Form->DropFiles({good1, damaged, picture, good2});
  // There is one error for the damaged file and none for the picture. The good files open in their
  // dropped order: 2 + 1 pages.
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtError);
  EXPECT_FALSE(f.Messages[0].Text.isEmpty());
  EXPECT_EQ(f.Pages().SourceFiles(), (QStringList{good1, good2}));
  EXPECT_EQ(f.Pages().Count(), 3);
}

// A document without pages is not opened onto an empty view: the user is
// told, and the document shown stays.
TEST(OrganizerFormTest, ADocumentWithoutPagesIsReported) {
  TFormFixture f;
  const QString good = f.Pdf(QStringLiteral("good.pdf"), 2, 200);
  const QString empty = f.Dir + QStringLiteral("/prazdny.pdf");
  // A catalog whose page tree has no kids and a count of 0.
  WriteAll(empty, BuildClassicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  ASSERT_EQ(f.Session->OpenFiles({good}, true), 1);
  // No file is opened, and the message names the file without its folder.
  EXPECT_EQ(f.Session->OpenFiles({empty}, true), 0);
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtError);
  EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kNoPages), {QStringLiteral("prazdny.pdf")}));
  EXPECT_EQ(f.Pages().SourceFiles(), QStringList{good});
  EXPECT_EQ(f.Pages().DocFile(), good);
}

TEST(OrganizerFormTest, DeleteAsksAboveFivePages) {
  struct TCase {
    int Selected;
    int Answer;
    int MessagesShown, PagesLeft;
  };
  // Five selected pages are deleted without a question, so mrNo has no effect and 8 − 5 = 3
  // remain. With six the box appears: mrNo keeps all 8 and mrYes leaves 2.
  const TCase cases[] = {{5, mrNo, 0, 3}, {6, mrNo, 1, 8}, {6, mrYes, 1, 2}};
  for (const TCase &c : cases) {
    TFormFixture f;
    f.Session->OpenFiles({f.Pdf(QStringLiteral("a.pdf"), 8, 200)}, true);
    for (int i = 0; i < c.Selected; ++i) f.Pages().SetSelected(i, true);
    f.Answer = c.Answer;
    f.Form->DeleteSelected();
    EXPECT_EQ(f.Messages.size(), c.MessagesShown) << c.Selected;
    if (c.MessagesShown) {
      EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kAreSureWantToDeleteN), {c.Selected}));
    }
    EXPECT_EQ(f.Pages().Count(), c.PagesLeft) << c.Selected;
  }
}

// Adding PDFs to a list with pages asks where; the proposal follows the
// first selected page.
TEST(OrganizerFormTest, AddPdfInsertsAtTheChosenPosition) {
  struct TCase {
    QList<int> Selected;
    int ExpectedDefault, Answer;
    QList<int> ExpectedWidths;
  };
  // Positions count from 1 and say where the new page ends up. The proposal is one past the first
  // selected page ({1, 3} gives 3, {4} gives 6), or after the last page (6) with no selection.
  // Answering 1 puts b first.
  const TCase cases[] = {
      {{1, 3}, 3, 3, {200, 200, 300, 200, 200, 200}},
      {{}, 6, 6, {200, 200, 200, 200, 200, 300}},
      {{4}, 6, 1, {300, 200, 200, 200, 200, 200}},
  };
  for (const TCase &c : cases) {
    TFormFixture f;
    f.Session->OpenFiles({f.Pdf(QStringLiteral("a.pdf"), 5, 200)}, true);
    const QString b = f.Pdf(QStringLiteral("b.pdf"), 1, 300);
    for (int i : c.Selected) f.Pages().SetSelected(i, true);
    // The open dialog is answered with b.pdf.
    f.Session->AskOpen = [&b](const QString &, const QString &) { return QStringList{b}; };
    int proposed = 0;
    f.Form->AskInsertPosition = [&](int count, int defaultPosition, int &position) {
      // count is the number of pages already in the list.
      EXPECT_EQ(count, 5);
      proposed = defaultPosition;
      position = c.Answer;
      return true;
    };
    f.Form->AddPdf();
    EXPECT_EQ(proposed, c.ExpectedDefault);
    QList<int> widths;
    for (int i = 0; i < f.Pages().Count(); ++i) widths << (f.Pages().Items(i).SourceFile == b ? 300 : 200);
    EXPECT_EQ(widths, c.ExpectedWidths);
    // Adding a second file leaves the list without a document file.
    EXPECT_TRUE(f.Pages().DocFile().isEmpty());
  }
}

// Delete removes the selected pages; Ctrl+Z takes back page operations one
// by one (rotation, deletion, moves and a drag in the grid), and a new
// document starts without undo steps.
TEST(OrganizerFormTest, DeleteKeyAndUndoOfPageOperations) {
  TFormFixture f;
  ASSERT_EQ(f.Session->OpenFiles({f.Pdf(QStringLiteral("five.pdf"), 5, 200)}, true), 1);
  // The order as a string: each page's source number from 1, with "r" when the page is rotated.
  const auto order = [&f] {
    QStringList pages;
    for (int i = 0; i < f.Pages().Count(); ++i) {
      const TPageRef ref = f.Pages().Items(i);
      pages << QString::number(ref.SourceIndex + 1) + (ref.Rotation ? QStringLiteral("r") : QString());
    }
    return pages.join(u' ');
  };
  const auto key = [&f](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(f.Form->Grid(), Qt::Key(k), mods);
  };
  EXPECT_EQ(f.Session->PageUndoCount(), 0);
  const struct {
    const char *Name;
    std::function<void()> Change;
    const char *After;
  } steps[] = {
      {"rotate", [&] { f.Select({0}); f.Form->RotateSelected(); }, "1r 2 3 4 5"},
      {"Delete key", [&] { f.Select({1, 2}); key(Qt::Key_Delete); }, "1r 4 5"},
      {"move down", [&] { f.Select({0}); f.Form->MoveDown(); }, "4 1r 5"},
      {"drag in the grid", [&] {
         // Moves item 2 to the front and emits the grid's OrderChanged signal, so "4 1r 5" becomes
         // "5 4 1r".
         f.Pages().Move(2, 0);
         emit f.Form->Grid()->OrderChanged();
       }, "5 4 1r"},
      {"selection only", [&] { f.Select({2}); f.Form->SelectAll(); }, "5 4 1r"},
  };
  for (const auto &s : steps) {
    s.Change();
    EXPECT_EQ(order(), QString::fromLatin1(s.After)) << s.Name;
  }
  EXPECT_EQ(f.Session->PageUndoCount(), 4);
  // Four Ctrl+Z presses undo the four steps in reverse order. The fifth finds nothing and leaves
  // the list as it is.
  for (const char *expected : {"4 1r 5", "1r 4 5", "1r 2 3 4 5", "1 2 3 4 5", "1 2 3 4 5"}) {
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(order(), QString::fromLatin1(expected));
  }
  f.Select({0});
  key(Qt::Key_Delete);
  // Opening a new document drops the undo steps, so Ctrl+Z cannot bring back the page deleted from
  // five.pdf.
  ASSERT_EQ(f.Session->OpenFiles({f.Pdf(QStringLiteral("two.pdf"), 2, 200)}, true), 1);
  EXPECT_EQ(f.Session->PageUndoCount(), 0);
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(f.Pages().Count(), 2);
}

TEST(OrganizerFormTest, MoveUpAndDownMoveSelectedBlocks) {
  TFormFixture f;
  f.Session->OpenFiles({f.Pdf(QStringLiteral("a.pdf"), 5, 200)}, true);
  auto order = [&f] {
    QList<int> o;
    for (int i = 0; i < f.Pages().Count(); ++i) o << f.Pages().Items(i).SourceIndex + 1;
    return o;
  };
  f.Select({0});
  EXPECT_FALSE(f.Form->CanMoveUp());
  EXPECT_TRUE(f.Form->CanMoveDown());
  f.Select({1, 2});
  // Moving {1, 2} up puts pages 2 and 3 before page 1: 2 3 1 4 5.
  f.Form->MoveUp();
  EXPECT_EQ(order(), (QList<int>{2, 3, 1, 4, 5}));
  // The moved pages stay selected, so the first move down takes the block back (1 2 3 4 5) and the
  // second moves it one further (1 4 2 3 5).
  f.Form->MoveDown();
  f.Form->MoveDown();
  EXPECT_EQ(order(), (QList<int>{1, 4, 2, 3, 5}));
  f.Select({3, 4});
  // {3, 4} is the last block, so it cannot move down.
  EXPECT_FALSE(f.Form->CanMoveDown());
}

// Saving over the document after a page-level edit keeps its bookmarks,
// named destinations, links, labels, metadata and tags, fitted to the pages.
TEST(OrganizerFormTest, SaveKeepsTheDocumentLevel) {
  const struct {
    const char *Label;
    std::function<void(TFormFixture &)> Edit;
    // The expected pages of the saved file in order, each by the model's document and page. The
    // rotated page carries a third value.
    QList<TShownPage> Shown;
  } cases[] = {
      {"rotate one",
       [](TFormFixture &f) {
         f.Select({2});
         f.Form->RotateSelected();
       },
       {{0, 0}, {0, 1}, {0, 2, 90}, {0, 3}, {0, 4}, {0, 5}}},
      {"delete one",
       [](TFormFixture &f) {
         f.Select({1});
         f.Form->DeleteSelected();
       },
       {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      {"reorder two",
       [](TFormFixture &f) {
         f.Select({3});
         f.Form->MoveUp();
       },
       {{0, 0}, {0, 1}, {0, 3}, {0, 2}, {0, 4}, {0, 5}}},
  };
  for (const auto &c : cases) {
    TFormFixture f;
    const QString doc = f.Dir + QStringLiteral("/manual.pdf");
    // A fresh six-page tagged document for each case, saved over itself after the edit.
    WriteAll(doc, BuildTaggedPdf("manual", 6));
    ASSERT_EQ(f.Session->OpenFiles({doc}, true), 1);
    c.Edit(f);
    f.Session->Save();
    EXPECT_TRUE(f.Messages.isEmpty()) << c.Label;
    ExpectFactsOf(doc, TTaggedModel({{doc, "manual", 6}}, c.Shown), QString::fromUtf8(c.Label));
    EXPECT_EQ(f.Pages().Count(), c.Shown.size());
  }
}

// Two documents merged and saved as a new file keep the bookmarks of both,
// each under its file's name, and their links, names and tags.
TEST(OrganizerFormTest, SaveAsOfTwoDocumentsKeepsBothDocumentLevels) {
  TFormFixture f;
  const TTagged a{f.Dir + QStringLiteral("/zprava.pdf"), "zprava", 6}, b{f.Dir + QStringLiteral("/priloha.pdf"), "priloha", 5};
  WriteAll(a.File, BuildTaggedPdf(a.Tag, a.Pages));
  WriteAll(b.File, BuildTaggedPdf(b.Tag, b.Pages));
  ASSERT_EQ(f.Session->OpenFiles({a.File, b.File}, true), 2);
  // Index 7 is priloha's second page (6 + 1), so priloha keeps pages 0, 2, 3 and 4.
  f.Select({7});
  f.Form->DeleteSelected();
  f.SaveTarget = f.Dir + QStringLiteral("/spojeno.pdf");
  f.Session->SaveAs(false);
  ASSERT_EQ(f.Messages.size(), 1);
  EXPECT_EQ(f.Messages[0].Kind, mtInformation);
  ExpectFactsOf(f.SaveTarget,
                TTaggedModel({a, b}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 2}, {1, 3}, {1, 4}}),
                QStringLiteral("merged"));
}

TEST(OrganizerFormTest, StatusLineAndTiles) {
  TFormFixture f;
  EXPECT_EQ(f.Form->StatusText(), MsgText(msg::kNoDocument));
  EXPECT_FALSE(f.Form->TileByCaptionId(16)->Enabled());  // rotate needs a selection
  EXPECT_TRUE(f.Form->TileByCaptionId(14)->Enabled());   // add PDF always
  EXPECT_FALSE(f.Form->TileByCaptionId(27)->Enabled());  // export needs pages
  EXPECT_FALSE(f.Form->TileByCaptionId(462)->Enabled());  // split needs two pages
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 5, 200), b = f.Pdf(QStringLiteral("b.pdf"), 4, 300),
                c = f.Pdf(QStringLiteral("c.pdf"), 3, 400);
  // 5 + 4 + 3 = 12 pages.
  f.Session->OpenFiles({a, b, c}, true);
  SetLanguage(TLanguage::lgCS);
  f.Select({2, 7});
  f.Form->RotateSelected();  // refreshes the state like every action
  // The Czech status names the first file and how many others are open, then the page count and
  // the selected count.
  EXPECT_EQ(f.Form->StatusText(), QStringLiteral("a.pdf + 2 další · 12 stránek · vybráno 2 · ") + MsgText(msg::kDoubleClickPageTo));
  EXPECT_TRUE(f.Form->TileByCaptionId(16)->Enabled());
  EXPECT_TRUE(f.Form->TileByCaptionId(20)->Enabled());
  EXPECT_TRUE(f.Form->TileByCaptionId(27)->Enabled());
  EXPECT_TRUE(f.Form->TileByCaptionId(462)->Enabled());
}

// Every tile caption of the organizer is shown whole, in every language.
TEST(OrganizerFormTest, TileCaptionsFitInEveryLanguage) {
  for (const TLanguage language : {TLanguage::lgCS, TLanguage::lgSK, TLanguage::lgPL, TLanguage::lgEN}) {
    SetLanguage(language);
    TFormFixture f;
    // The labels are measured on a form of 1200×800.
    f.Form->resize(1200, 800);
    int tiles = 0;
    for (QObject *object : f.Form->findChildren<QObject *>()) {
      // Only children that are tiles with a caption count, and more than ten must be found in each
      // language.
      const auto *tile = dynamic_cast<const TTile *>(object);
      if (!tile || tile->Caption().isEmpty()) continue;
      ++tiles;
      const QLabel *label = tile->CaptionLabel();
      const QFontMetrics metrics(label->font());
      // The same measure as CaptionFits: the wrapped text's height must fit the label, and no word
      // may be wider than the label.
      const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000),
                                                Qt::TextWordWrap | Qt::AlignCenter, label->text());
      EXPECT_LE(needed.height(), label->height())
          << static_cast<int>(language) << ": " << tile->Caption().toStdString();
      for (const QString &word : label->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        EXPECT_LE(metrics.horizontalAdvance(word), label->width())
            << static_cast<int>(language) << ": " << tile->Caption().toStdString();
    }
    EXPECT_GT(tiles, 10);
  }
  // The loop leaves Czech set.
  SetLanguage(TLanguage::lgCS);
}

TEST(OrganizerFormTest, AddedImagesBecomePages) {
  TFormFixture f;
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  const QString scan = f.Dir + QStringLiteral("/scan.png");
  ASSERT_TRUE(image.save(scan));
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 2, 200);
  f.Session->OpenFiles({a}, true);
  // The open dialog returns a 300×200 PNG, which becomes a third page. The list is then edited and
  // has no document file.
  f.Session->AskOpen = [&scan](const QString &, const QString &) { return QStringList{scan}; };
  f.Form->AddImages();
  EXPECT_EQ(f.Pages().Count(), 3);
  EXPECT_TRUE(f.Pages().Edited());
  EXPECT_TRUE(f.Pages().DocFile().isEmpty());
}

// The viewer gets the session and the way to the organizer; a page chosen
// in the grid is shown there.
TEST(OrganizerFormTest, AttachViewerHandsOverTheSession) {
  // Records what the form hands over, without showing any viewer.
  struct TViewer : TOrganizerViewer {
    TDocumentSession *Session = nullptr;
    std::function<void()> ShowOrganizer;
    int Shown = -1;
    void AttachSession(TDocumentSession *session, std::function<void()> showOrganizer) override {
      Session = session;
      ShowOrganizer = std::move(showOrganizer);
    }
    void GoToPage(int index) override { Shown = index; }
  } viewer;
  TFormFixture f;
  f.Form->AttachViewer(&viewer);
  EXPECT_EQ(viewer.Session, f.Session.get());
  EXPECT_TRUE(viewer.ShowOrganizer != nullptr);
  const QString a = f.Pdf(QStringLiteral("a.pdf"), 4, 200);
  // Opening through the viewer's session is seen by the form, so tile 20 turns on.
  EXPECT_TRUE(viewer.Session->OpenRequest(a).Written());
  EXPECT_TRUE(f.Form->TileByCaptionId(20)->Enabled()) << "the organizer follows the session";
  f.Session->AskOpen = [](const QString &, const QString &) { return QStringList(); };
  // An empty file list from AskOpen counts as a cancelled open.
  EXPECT_EQ(viewer.Session->OpenRequest(QString()).Outcome, doCancelled);  // the dialog was cancelled
  f.SaveTarget = f.Dir + QStringLiteral("/copy.pdf");
  // SaveAs reports the file it wrote.
  EXPECT_EQ(viewer.Session->SaveAs(false).File, f.SaveTarget);
  EXPECT_EQ(DescribePages(f.SaveTarget).size(), 4);
  f.Select({2});
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                  {});
  // A double-click in the grid's viewport makes the form send the viewer to index 2, the page
  // selected just before.
  QApplication::sendEvent(f.Form->Grid()->viewport(), &dbl);
  EXPECT_EQ(viewer.Shown, 2);
}

// The real save dialog of Save As, Save selected and Protect: it proposes
// the document's folder and name, and a name typed without an extension is
// saved with ".pdf". The saved file enters the recent files.
TEST(OrganizerFormTest, SaveDialogsProposeTheDocumentAndAddPdf) {
  struct TCase {
    const char *Name;
    int SuffixId;  // of the proposed name; 0: none
    std::function<void(TDocumentSession &)> Run;
  };
  const TCase cases[] = {
      {"save as", 44, [](TDocumentSession &session) { session.SaveAs(false); }},
      {"save selected", 44, [](TDocumentSession &session) { session.SaveAs(true); }},
      {"protect", 154, [](TDocumentSession &session) { session.Protect(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFormFixture f;
    // This session has no AskSave answer of its own, so the program's file dialog is shown. Its
    // messages still reach f.Messages through the hook.
    TDocumentSession formSession;
    TOrganizerForm form(formSession);  // with the program's own dialogs
    const QString source = f.Pdf(QStringLiteral("zprava.pdf"), 2, 200);
    ASSERT_EQ(formSession.OpenFiles({source}, true), 1);
    // All pages are selected, so "save selected" has pages to write.
    form.SelectAll();
    // A password lets Protect go on to its save dialog.
    formSession.AskSecurity = [](TSecurityChoice &choice) {
      choice.Password = QStringLiteral("heslo");
      return true;
    };
    QString shownFolder, shownName;
    QTimer answer;
    // The modal dialog runs its own event loop while c.Run blocks, and this timer still fires
    // every 20 ms there. Until the dialog and its name field, found by object name, exist, a tick
    // does nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!name) return;
      shownFolder = dialog->directory().absolutePath();
      shownName = name->text();
      // A name without an extension, which must be saved as smlouva.pdf.
      name->setText(QStringLiteral("smlouva"));
      static_cast<QDialog *>(dialog)->accept();  // as the Save button does
    });
    answer.start(20);
    c.Run(formSession);
    answer.stop();
    EXPECT_EQ(shownFolder, f.Dir);
    // The proposal is the document's name plus a suffix from the message table and ".pdf", placed
    // in the document's folder.
    EXPECT_EQ(shownName, QStringLiteral("zprava") + MsgText(c.SuffixId) + QStringLiteral(".pdf"));
    const QString saved = f.Dir + QStringLiteral("/smlouva.pdf");
    ASSERT_EQ(f.Messages.size(), 1);
    EXPECT_EQ(f.Messages[0].Text, Format(MsgText(msg::kDoneFileHasBeen), {saved}));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_FALSE(QFileInfo::exists(f.Dir + QStringLiteral("/smlouva")));
    // The saved file comes first in the recent files.
    EXPECT_EQ(formSession.Settings().RecentFiles().value(0), saved);
  }
}

}  // namespace
