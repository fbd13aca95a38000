// Export to images and splitting, driven through the organizer's tiles and
// the real dialogs (offscreen) and judged by the files they leave: image
// sizes and resolutions read back by ImageMagick, page counts by pdfinfo,
// bookmarks by qpdf --json, structure by the shared judge-pdf.

#include "OrganizerTestSupport.h"
#include "PdfBuilder.h"
#include "TestSupport.h"
#include "uExportForm.h"
#include "uFormat.h"
#include "uLang.h"
#include "uOrganizerMsg.h"
#include "uPageList.h"
#include "uOrganizerForm.h"
#include "uPdfium.h"
#include "uPrintJob.h"
#include "uProgressForm.h"
#include "uSplitForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace korvane::test;

// PrintTo overloads placed in Qt's namespace are found through argument-dependent lookup. With
// them, gtest prints QString and QStringList values as quoted text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *out) {
  *out << '{';
  for (const QString &text : list) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}
QT_END_NAMESPACE

namespace {

// ---- A book: ten pages of text and vector drawing with a three-level outline ----

struct TMark {
  const char *Title;
  int Level;
  // The page index is 0-based, so kBookOutline's page 2 is the third page of the book.
  int Page;  // 0-based
};

// Top-level entries at pages 3, 6 and 9 (1-based), so splitting at them also
// makes a leading part of pages 1-2.
const QList<TMark> kBookOutline{
    {"Kapitola 1: Úvod", 0, 2}, {"1.1 Cíle", 1, 2},    {"1.1.1 Podrobnosti", 2, 3},
    {"1.2 Rozsah", 1, 4},       {"Kapitola 2", 0, 5},  {"2.1 Metody", 1, 6},
    {"2.1.1 Měření", 2, 7},     {"Kapitola 3", 0, 8},  {"3.1 Závěr", 1, 9}};

// A PDF text string: UTF-16BE with its byte-order mark, in hexadecimal.
QByteArray PdfText(const QString &text) {
  // Each UTF-16 unit is written high byte first after the FE FF mark. For example "A" (U+0041)
  // adds the bytes 00 41, and the whole string ends up as hexadecimal between angle brackets.
  QByteArray bytes("\xFE\xFF", 2);
  for (const QChar c : text) bytes += char(c.unicode() >> 8), bytes += char(c.unicode() & 0xFF);
  return '<' + bytes.toHex() + '>';
}

QByteArray Stream(const QByteArray &dictionary, const QByteArray &data) {
  // /Length is the exact byte count of data, not counting the newlines around it.
  return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray Ref(int number) { return QByteArray::number(number) + " 0 R"; }

// Outline item objects for marks, numbered from firstNumber, under the
// outline dictionary outlineNumber; pages[i] is the object of page i.
QList<QByteArray> OutlineItems(const QList<TMark> &marks, int firstNumber, int outlineNumber, const QList<int> &pages) {
  const int n = static_cast<int>(marks.size());
  QList<int> parent(n, -1);
  QList<QByteArray> items;
  // The parent of a mark is the nearest earlier mark of a lower level, and marks without one hang
  // directly under the outline dictionary. For example, "1.1.1 Podrobnosti" (level 2) gets "1.1
  // Cíle", index 1.
  for (int i = 0; i < n; ++i)
    for (int j = i - 1; j >= 0; --j)
      if (marks[j].Level < marks[i].Level) {
        parent[i] = j;
        break;
      }
  // The search walks from i in the given direction and skips deeper marks. It gives -1 once it
  // meets a lower level, which means it has left the parent's range, and otherwise returns the
  // first mark of the same level.
  const auto sibling = [&](int i, int step) {
    for (int j = i + step; j >= 0 && j < n; j += step) {
      if (marks[j].Level < marks[i].Level) return -1;
      if (marks[j].Level == marks[i].Level) return j;
    }
    return -1;
  };
  for (int i = 0; i < n; ++i) {
    QByteArray item = "<< /Title " + PdfText(QString::fromUtf8(marks[i].Title)) + " /Parent " +
                      Ref(parent[i] < 0 ? outlineNumber : firstNumber + parent[i]);
    if (const int prev = sibling(i, -1); prev >= 0) item += " /Prev " + Ref(firstNumber + prev);
    if (const int next = sibling(i, 1); next >= 0) item += " /Next " + Ref(firstNumber + next);
    // count covers every descendant: each following mark that is deeper than mark i, up to the
    // first one that is not. first and last are set only from direct children.
    int first = -1, last = -1, count = 0;
    for (int j = i + 1; j < n && marks[j].Level > marks[i].Level; ++j) {
      ++count;
      // The first direct child sets first, and every direct child moves last. For "Kapitola 1:
      // Úvod" this gives first 1.1, last 1.2 and count 3.
      if (parent[j] == i) (first < 0 ? first : last) = j, last = j;
    }
    if (first >= 0)
      item += " /First " + Ref(firstNumber + first) + " /Last " + Ref(firstNumber + last) + " /Count " +
              QByteArray::number(count);
    // Each item points at the page object of its 0-based page and shows the whole page (/Fit).
    item += " /Dest [" + Ref(pages[marks[i].Page]) + " /Fit] >>";
    items << item;
  }
  return items;
}

// folder/name: pages A4 portrait pages (the last one landscape), each with
// "Page N", lines, a filled box and one form XObject shared by every page;
// with the book's outline when asked (and pageCount >= 10).
QString WriteBook(const QString &folder, const QString &name, int pageCount, bool withOutline = true) {
  // 1 catalog, 2 pages, 3 outline, 4 font, 5 form XObject, then page and
  // content pairs, then the outline items.
  QList<int> pages;
  // Page i is object 6 + 2i and its content stream is the object right after it. For three pages
  // that gives 6, 8 and 10, contents 7, 9 and 11, and the first outline item is object 12.
  for (int i = 0; i < pageCount; ++i) pages << 6 + 2 * i;
  const int firstItem = 6 + 2 * pageCount;
  // The outline refers to page indexes up to 9, so a book with fewer than ten pages gets none.
  const bool outline = withOutline && pageCount >= 10;
  QList<QByteArray> objects;
  objects << "<< /Type /Catalog /Pages 2 0 R" + (outline ? " /Outlines 3 0 R /PageMode /UseOutlines" : QByteArray()) +
                 " >>";
  QByteArray kids;
  for (const int page : pages) kids += Ref(page) + ' ';
  objects << "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>";
  // lastTop ends at the last level-0 mark, "Kapitola 3", which becomes the outline's /Last.
  int lastTop = 0;
  for (int i = 0; i < kBookOutline.size(); ++i)
    if (kBookOutline[i].Level == 0) lastTop = i;
  // /Count counts all nine items. Without an outline, object 3 is still an empty outline, so the
  // numbering of the later objects stays the same.
  objects << (outline ? "<< /Type /Outlines /First " + Ref(firstItem) + " /Last " + Ref(firstItem + lastTop) + " /Count " +
                            QByteArray::number(kBookOutline.size()) + " >>"
                      : QByteArray("<< /Type /Outlines /Count 0 >>"));
  objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Object 5 is a green square with a yellow one inside. Every page draws it at 400,300 through
  // the name /X1.
  objects << Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0.6 0 rg 0 0 100 100 re f 1 1 0 rg 20 20 60 60 re f");
  for (int i = 0; i < pageCount; ++i) {
    // Only the last page is landscape, and its text starts lower so it stays on the shorter page.
    const bool landscape = i == pageCount - 1;
    const QByteArray size = landscape ? "842 595" : "595 842";
    const QByteArray top = landscape ? "520" : "760";
    // The red box starts at 100,200, is 120 high and is 40 + 30i wide, so each page differs. The
    // point 120,250 lies inside the box on every page, and the export test samples that point.
    const QByteArray content = "BT /F1 28 Tf 72 " + top + " Td (Page " + QByteArray::number(i + 1) +
                               ") Tj ET q 0 0 1 RG 4 w 72 100 m 520 400 l S 1 0 0 rg 100 200 " +
                               QByteArray::number(40 + 30 * i) + " 120 re f 1 0 0 1 400 300 cm /X1 Do Q";
    objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
                   "] /Resources << /Font << /F1 4 0 R >> /XObject << /X1 5 0 R >> >> /Contents " + Ref(pages[i] + 1) +
                   " >>";
    objects << Stream(QByteArray(), content);
  }
  if (outline) objects << OutlineItems(kBookOutline, firstItem, 3, pages);
  const QString path = folder + u'/' + name;
  WriteAll(path, BuildClassicPdf(objects));
  return path;
}

// ---- Judging written files ------------------------------------------------------------

QString Output(const QString &program, const QStringList &args) {
  // A non-zero exit is a non-fatal failure that names the command and its output. The output is
  // still returned, so callers go on judging it.
  const TRunResult result = RunProgram(program, args);
  EXPECT_EQ(result.ExitCode, 0) << program.toStdString() << ' ' << args.join(u' ').toStdString() << ": "
                                << result.Output.constData();
  return QString::fromUtf8(result.Output);
}

int PdfPages(const QString &file) {
  // pdfinfo prints a line like "Pages:  10", and the number after the first six characters is
  // taken. -1 means no such line was found.
  for (const QString &line : Output(QStringLiteral("pdfinfo"), {file}).split(u'\n'))
    if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
  return -1;
}

// The shared judge: qpdf --check, poppler and mupdf find nothing to say
// (with a source, also the same page count).
void ExpectJudged(const QString &file, const QString &source = QString()) {
  QStringList args{file};
  if (!source.isEmpty()) args << source;
  // The judge gets the file alone, or the file and its source when a source is given.
  const TRunResult judged = RunProgram(JudgePdfTool(), args);
  EXPECT_EQ(judged.ExitCode, 0) << file.toStdString() << ": " << judged.Output.constData();
}

// Items are listed depth-first, each before its kids, with two blanks of indent per level.
// destpageposfrom1 falls back to -1 when an item has no page destination.
void FlattenOutline(const QJsonArray &items, int level, QStringList &out) {
  for (const QJsonValue &value : items) {
    const QJsonObject item = value.toObject();
    out << QStringLiteral("%1%2 @%3")
               .arg(QString(level * 2, u' '), item[QStringLiteral("title")].toString())
               .arg(item[QStringLiteral("destpageposfrom1")].toInt(-1));
    FlattenOutline(item[QStringLiteral("kids")].toArray(), level + 1, out);
  }
}

// The bookmarks of a file as qpdf reads them: "  title @page", two blanks
// of indent per level, pages 1-based.
QStringList Bookmarks(const QString &file) {
  // --json-key=outlines limits qpdf's JSON output to the outline part.
  const QString json = Output(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"), file});
  QStringList out;
  FlattenOutline(QJsonDocument::fromJson(json.toUtf8()).object()[QStringLiteral("outlines")].toArray(), 0, out);
  return out;
}

// The "Page N" texts of a file, page by page.
QStringList PageTexts(const QString &file) {
  // The file is opened with an empty password.
  TPdfDocument doc(file, QString());
  QStringList texts;
  for (int i = 0; i < doc.PageCount(); ++i) texts << doc.PageText(i).trimmed();
  return texts;
}

struct TImageInfo {
  int Width = 0, Height = 0;
  double DpiX = 0, DpiY = 0;
};

// Size and resolution as ImageMagick reads them from the file.
TImageInfo ReadImageInfo(const QString &file) {
  // -units PixelsPerInch makes %x and %y come out per inch even when the file stores its
  // resolution per centimetre.
  const QStringList fields = Output(QStringLiteral("identify"), {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                                                              QStringLiteral("-format"), QStringLiteral("%w %h %x %y"), file})
                                 .split(u' ');
  // When identify prints fewer than four fields, every value stays zero, which fails the size
  // checks.
  if (fields.size() < 4) return {};
  return {fields[0].toInt(), fields[1].toInt(), fields[2].toDouble(), fields[3].toDouble()};
}

QStringList FilesIn(const QString &folder) {
  // Hidden files are listed too, so any temporary file left behind would show up in the checks of
  // a folder's contents.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- Driving the organizer and its dialogs ---------------------------------------------------

// Calls act with the modal dialog of type TForm once it is shown.
template <class TForm>
void WhenShown(std::function<void(TForm &)> act) {
  // The dialog comes up modally during the click that follows, so act cannot run directly. Instead
  // a 5 ms timer owned by qApp polls inside that modal loop until the active modal widget is a
  // TForm.
  auto *timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    auto *form = dynamic_cast<TForm *>(QApplication::activeModalWidget());
    if (!form || !timer->isActive()) return;
    // The timer is stopped before act runs, so act runs once even when it opens further event
    // loops.
    timer->stop();
    timer->deleteLater();
    act(*form);
  });
  timer->start();
}

// Clicks the tile of a dialog that carries the caption of message id.
void ClickTile(QWidget *dialog, int captionId) {
  // A tile is a panel with a caption label. A label placed directly on the dialog is skipped, and
  // the click goes to the label's parent panel at 6,6.
  for (QLabel *label : dialog->findChildren<QLabel *>())
    if (label->text() == MsgText(captionId) && label->parentWidget() != dialog) {
      QTest::mouseClick(label->parentWidget(), Qt::LeftButton, {}, QPoint(6, 6));
      return;
    }
  // The failure is non-fatal, so the test goes on with the dialog still open.
  ADD_FAILURE() << "no tile " << captionId;
}

// Runs check every few milliseconds while window lives (its steps let the
// timer in).
void WhileShown(QWidget &window, std::function<void(QTimer &poll)> check) {
  // The progress window's work has to process events for this timer to fire. Because the timer is
  // a child of the window, it is destroyed with the window.
  auto *poll = new QTimer(&window);
  poll->setInterval(2);
  // The window is the connection's context, so check is never called once the window is gone.
  QObject::connect(poll, &QTimer::timeout, &window, [poll, check = std::move(check)] { check(*poll); });
  poll->start();
}

struct TShown {
  QString Text;
  TMsgDlgType Kind;
};

// An organizer whose folder picker and message boxes the test answers.
struct TOrganizer {
  QString Dir, Folder;
  QList<TShown> Messages;
  QList<int> Answers;  // answered in turn; mrYes once they run out
  QList<QString> FolderCaptions;
  std::unique_ptr<TDocumentSession> Session;
  std::unique_ptr<TOrganizerForm> Form;

  TOrganizer() {
    EnsureApp();
    Dir = NewTempDir(QStringLiteral("export"));
    Folder = Dir + QStringLiteral("/out");
    QDir().mkpath(Folder);
    // The answers are taken from the front of Answers, one per message in turn.
    SetOrganizerMessageHook([this](const QString &text, TMsgDlgType kind, TMsgDlgButtons) {
      Messages.append({text, kind});
      return Answers.isEmpty() ? int(mrYes) : Answers.takeFirst();
    });
    Session = std::make_unique<TDocumentSession>();
    Form = std::make_unique<TOrganizerForm>(*Session);
    SetLanguage(TLanguage::lgCS);  // after the form applied the settings' language
    // AskFolder stands in for the folder picker. It records each caption and answers Folder, which
    // a test may point elsewhere before clicking.
    Form->AskFolder = [this](const QString &caption, const QString &) {
      FolderCaptions << caption;
      return Folder;
    };
  }
  // The hook captures this object, so it is cleared when the organizer goes.
  ~TOrganizer() { SetOrganizerMessageHook(nullptr); }
  TOrganizer(const TOrganizer &) = delete;
  TOrganizer &operator=(const TOrganizer &) = delete;

  // ASSERT inside a void helper only leaves the helper; the calling test keeps running.
  void Open(const QString &file) { ASSERT_EQ(Session->OpenFiles({file}, true), 1); }
  // Clicks the organizer's tile of message id.
  void Click(int captionId) {
    TTile *tile = Form->TileByCaptionId(captionId);
    ASSERT_NE(tile, nullptr);
    // The tile must exist and be enabled, because a click on a disabled tile would go unnoticed.
    ASSERT_TRUE(tile->Enabled());
    QTest::mouseClick(tile->Panel(), Qt::LeftButton, {}, QPoint(6, 6));
  }
  QString LastMessage() const { return Messages.isEmpty() ? QString() : Messages.last().Text; }
};

// Answers the export dialog with a format and a resolution.
void ChooseExport(TExportFormat format, int dpi) {
  WhenShown<TExportForm>([format, dpi](TExportForm &form) {
    form.FRbFormats[format]->click();
    // The resolution is picked by its item text, e.g. "150 dpi". An offered value is needed for
    // the index not to be -1.
    form.FCbDpi->setCurrentIndex(form.FCbDpi->findText(QStringLiteral("%1 dpi").arg(dpi)));
    ClickTile(&form, 151);
  });
}

// ---- Export ------------------------------------------------------------------------------------

TEST(ExportImagesTest, EveryFormatWritesEachPageAtItsSizeAndResolution) {
  struct TCase {
    TExportFormat Format;
    int Dpi;
    const char *Extension;
  };
  for (const TCase &c : {TCase{efPng, 150, "png"}, TCase{efJpg, 72, "jpg"}, TCase{efTiff, 300, "tif"}}) {
    SCOPED_TRACE(c.Extension);
    TOrganizer o;
    o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 3, false));
    // The second page, index 1, is turned by 90 degrees before the export.
    o.Session->Pages().RotatePage(1, 90);
    ChooseExport(c.Format, c.Dpi);
    o.Click(27);
    EXPECT_EQ(o.FolderCaptions, QStringList{MsgText(msg::kSelectDestinationFolderForImages)});
    ASSERT_EQ(o.Messages.size(), 1);
    EXPECT_EQ(o.Messages[0].Kind, mtInformation);
    EXPECT_EQ(o.LastMessage(), Format(MsgText(msg::kDoneSavedNImage), {3, QDir::toNativeSeparators(o.Folder)}));
    const QString ext = QString::fromLatin1(c.Extension);
    EXPECT_EQ(FilesIn(o.Folder), (QStringList{"kniha-01." + ext, "kniha-02." + ext, "kniha-03." + ext}));
    // Points scale by dpi/72. At 150 dpi, 595 pt becomes qRound(1239.58) = 1240 px and 842 pt
    // becomes qRound(1754.17) = 1754 px.
    const int portraitW = qRound(595.0 * c.Dpi / 72), portraitH = qRound(842.0 * c.Dpi / 72);
    // The third page is landscape through its media box.
    const QList<QSize> sizes{{portraitW, portraitH}, {portraitH, portraitW} /* turned */, {portraitH, portraitW}};
    for (int i = 0; i < 3; ++i) {
      const TImageInfo info = ReadImageInfo(o.Folder + Format(QStringLiteral("/kniha-%.2d."), {i + 1}) + ext);
      EXPECT_EQ(QSize(info.Width, info.Height), sizes[i]) << i;
      EXPECT_NEAR(info.DpiX, c.Dpi, 0.05) << i;
      EXPECT_NEAR(info.DpiY, c.Dpi, 0.05) << i;
    }
    // The picture is the page: the first one shows its red box.
    const QImage first(o.Folder + QStringLiteral("/kniha-01.") + ext);
    // The sample lies 120 pt from the left and 250 pt from the bottom, inside the red box. Image
    // rows count from the top, so at 72 dpi the pixel is (120, 842 − 250 = 592).
    const QColor box = first.pixelColor(qRound(120.0 * c.Dpi / 72), first.height() - qRound(250.0 * c.Dpi / 72));
    EXPECT_GT(box.red(), 200);
    EXPECT_LT(box.green(), 60);
  }
}

TEST(ExportImagesTest, NamesCountPagesAndTheDialogRemembersTheLastChoice) {
  TOrganizer o;
  o.Open(WriteBook(o.Dir, QStringLiteral("report.pdf"), 12, false));
  ChooseExport(efTiff, 72);
  o.Click(27);
  QStringList expected;
  // Twelve pages still get two-digit numbers, report-01 to report-12.
  for (int i = 1; i <= 12; ++i) expected << Format(QStringLiteral("report-%.2d.tif"), {i});
  EXPECT_EQ(FilesIn(o.Folder), expected);

  // A new dialog starts with the last choice made, TIFF at 72 dpi from the export above.
  TExportForm next(nullptr);
  EXPECT_TRUE(next.FRbFormats[efTiff]->isChecked());
  EXPECT_EQ(next.CheckedOptions().Dpi, 72);
  EXPECT_EQ(next.FCbDpi->count(), 5);
  EXPECT_EQ(next.windowTitle(), MsgText(msg::kExportToImages));
  // A resolution that is not offered falls back to 150 dpi.
  LastExportOptions() = TExportOptions{efJpg, 96};
  TExportForm other(nullptr);
  EXPECT_TRUE(other.FRbFormats[efJpg]->isChecked());
  EXPECT_EQ(other.CheckedOptions().Dpi, 150);
  // Resetting the options lets later tests start from the defaults.
  LastExportOptions() = TExportOptions{};

  // Cancelling the dialog or the folder question writes nothing.
  TOrganizer cancelled;
  cancelled.Open(WriteBook(cancelled.Dir, QStringLiteral("a.pdf"), 2, false));
  // Clicking the tile with caption 152 closes the dialog without exporting, so the folder is never
  // asked.
  WhenShown<TExportForm>([](TExportForm &form) { ClickTile(&form, 152); });
  cancelled.Click(27);
  EXPECT_TRUE(cancelled.FolderCaptions.isEmpty());
  // An empty folder answer cancels the export: no file and no message.
  cancelled.Form->AskFolder = [](const QString &, const QString &) { return QString(); };
  ChooseExport(efPng, 72);
  cancelled.Click(27);
  EXPECT_TRUE(FilesIn(cancelled.Folder).isEmpty());
  EXPECT_TRUE(cancelled.Messages.isEmpty());
}

TEST(ExportImagesTest, FilesAlreadyThereAreReplacedSkippedOrSparedAsAnswered) {
  struct TCase {
    int Answer;
    int Written;          // the count in the closing message; -1 for none
    bool FirstReplaced;   // kniha-01.png got the page
    bool OthersWritten;
  };
  // Only kniha-01.png exists beforehand. mrYes writes all three files, mrNo spares it and writes
  // the other two (count 2), and mrCancel writes nothing and leaves only the question.
  for (const TCase &c : {TCase{mrYes, 3, true, true}, TCase{mrNo, 2, false, true}, TCase{mrCancel, -1, false, false}}) {
    SCOPED_TRACE(c.Answer);
    TOrganizer o;
    o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 3, false));
    WriteAll(o.Folder + QStringLiteral("/kniha-01.png"), "mine");
    o.Answers = {c.Answer};
    ChooseExport(efPng, 72);
    o.Click(27);
    ASSERT_FALSE(o.Messages.isEmpty());
    // The question names how many existing files are affected, here 1.
    EXPECT_EQ(o.Messages[0].Text, Format(MsgText(kMsgExportReplaceImages), {1}));
    EXPECT_EQ(o.Messages[0].Kind, mtConfirmation);
    if (c.Written >= 0) {
      EXPECT_EQ(o.LastMessage(), Format(MsgText(msg::kDoneSavedNImage), {c.Written, QDir::toNativeSeparators(o.Folder)}));
    } else {
      EXPECT_EQ(o.Messages.size(), 1);
    }
    EXPECT_EQ(ReadAll(o.Folder + QStringLiteral("/kniha-01.png")) != "mine", c.FirstReplaced);
    EXPECT_EQ(QFileInfo::exists(o.Folder + QStringLiteral("/kniha-03.png")), c.OthersWritten);
  }
}

// Makes a folder that refuses new files, for root too, and lets it go.
struct TLockedFolder {
  QString Path;
  bool Immutable = false;
  explicit TLockedFolder(const QString &path) : Path(path) {
    QDir().mkpath(Path);
    if (geteuid() == 0) {
      // Root passes over permissions; the immutable flag stops it too.
      Immutable = RunProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), Path}).ExitCode == 0;
      if (!Immutable) Path = QStringLiteral("/sys");  // no one writes files there
    } else {
      // The owner keeps only read and execute permission, so no new file can be created.
      QFile::setPermissions(Path, QFile::ReadOwner | QFile::ExeOwner);
    }
  }
  ~TLockedFolder() {
    if (Immutable) RunProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), Path});
    // Write permission is given back so the temporary folder can be removed afterwards.
    if (geteuid() != 0) QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
};

TEST(ExportImagesTest, AFolderWithoutWritePermissionIsNamedAndNothingIsWritten) {
  TOrganizer o;
  o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 2, false));
  const TLockedFolder locked(o.Dir + QStringLiteral("/locked"));
  o.Folder = locked.Path;
  ChooseExport(efPng, 72);
  o.Click(27);
  ASSERT_EQ(o.Messages.size(), 1);
  EXPECT_EQ(o.Messages[0].Kind, mtError);
  EXPECT_EQ(o.LastMessage(), Format(MsgText(kMsgFolderNotWritable), {QDir::toNativeSeparators(locked.Path)}));
  // /sys can hold files of its own, so the emptiness check applies only to the locked folder
  // itself.
  if (locked.Path != QStringLiteral("/sys")) {
    EXPECT_TRUE(FilesIn(locked.Path).isEmpty());
  }
}

// A long export runs in a progress window whose stop tile ends it early; the
// images written so far stay and the message says it stopped.
TEST(ExportImagesTest, LongExportShowsProgressAndStops) {
  TOrganizer o;
  // The book has ten pages more than kProgressPageCount, so the export runs in the progress
  // window.
  o.Open(WriteBook(o.Dir, QStringLiteral("dlouha.pdf"), kProgressPageCount + 10, false));
  ChooseExport(efPng, 72);
  QString status;
  WhenShown<TProgressWindow>([&status](TProgressWindow &window) {
    WhileShown(window, [&window, &status](QTimer &poll) {
      // The poll returns until the bar reaches 3. The status is read before the stop tile is
      // clicked.
      if (window.FBar->value() < 3) return;  // stops once a few pages are done
      status = window.FStatus->text();
      ClickTile(&window, 552);
      poll.stop();
    });
  });
  o.Click(27);
  ASSERT_EQ(o.Messages.size(), 1);
  const int written = static_cast<int>(FilesIn(o.Folder).size());
  // The stop leaves at least the three images already written and fewer than all pages.
  EXPECT_GE(written, 3);
  EXPECT_LT(written, kProgressPageCount + 10);
  EXPECT_EQ(o.LastMessage(), Format(MsgText(kMsgExportStopped), {written, QDir::toNativeSeparators(o.Folder)}));
  EXPECT_TRUE(status.startsWith(QStringLiteral("Stránka "))) << status.toStdString();
}

// ---- RasterizeToPdf -------------------------------------------------------------------------------

double MeanDifference(const QImage &a, const QImage &b) {
  // Images of different sizes get the largest possible difference, 255.
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // The sum of channel differences is divided by three channels times the pixel count, giving a
  // mean per channel from 0 to 255.
  return sum / (3.0 * a.width() * a.height());
}

TEST(RasterizeToPdfTest, GivesOnlyImagePagesThatLookLikeTheSource) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("raster"));
  const QString temp = NewTempDir(QStringLiteral("raster-temp"));
  TPageList list;
  list.AddPages(WriteBook(dir, QStringLiteral("kniha.pdf"), 3, false), 3);
  list.RotatePage(2, 90);  // the landscape page turned upright
  const QString target = dir + QStringLiteral("/vysazeno.pdf");
  RasterizeToPdf(&list, target, temp);  // no window anywhere

  EXPECT_TRUE(FilesIn(temp).isEmpty());  // every intermediate image went
  // Passing the source also makes the judge compare page counts with the original book.
  ExpectJudged(target, list.Items(0).SourceFile);
  EXPECT_EQ(PdfPages(target), 3);
  // One image per page, 200 dpi, and no text left.
  const QStringList images = Output(QStringLiteral("pdfimages"), {QStringLiteral("-list"), target}).split(u'\n', Qt::SkipEmptyParts);
  // pdfimages -list prints two header lines and then one row per image, so one image on each of
  // three pages gives five lines.
  ASSERT_EQ(images.size(), 2 + 3);  // two header lines
  for (int i = 2; i < images.size(); ++i) {
    const QStringList f = images[i].simplified().split(u' ');
    // After simplifying blanks, field 0 is the page, 2 the type, 8 the encoding and 12 the
    // horizontal resolution.
    EXPECT_EQ(f.value(0).toInt(), i - 1);  // page
    EXPECT_EQ(f.value(2), QStringLiteral("image"));
    EXPECT_EQ(f.value(8), QStringLiteral("jpeg"));
    EXPECT_EQ(f.value(12).toInt(), 200);  // x-ppi
  }
  // When no text is left, pdftotext gives only form feeds between pages, and those are removed
  // before the emptiness check.
  EXPECT_TRUE(Output(QStringLiteral("pdftotext"), {target, QStringLiteral("-")}).trimmed().remove(u'\f').isEmpty());

  TPageList result;
  result.AddPages(target, 3);
  for (int i = 0; i < 3; ++i) {
    QImage source, raster;
    RenderPageBitmap(list, i, 40, source, false);
    RenderPageBitmap(result, i, 40, raster, false);
    EXPECT_EQ(raster.size(), source.size()) << i;
    // Both renderings are at 40 dpi. A mean difference below 4 of 255 allows for JPEG loss.
    EXPECT_LT(MeanDifference(source, raster), 4.0) << i;
  }

  TPageList empty;
  // A null list and an empty list both throw EPdfError with the same message, and neither leaves a
  // target file behind.
  const TPageList *missingLists[] = {nullptr, &empty};
  for (const TPageList *missing : missingLists) {
    try {
      RasterizeToPdf(missing, dir + QStringLiteral("/nic.pdf"), temp);
      ADD_FAILURE() << "no error";
    } catch (const EPdfError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Není co vysázet."));
    }
  }
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/nic.pdf")));
}

// ---- Split ----------------------------------------------------------------------------------

// Answers the split dialog: checks an option and fills its box.
void ChooseSplit(TSplitMode mode, const QString &text = QString()) {
  // Only the page-count and range options have a text box. After filling it, the tile with caption
  // 462 is clicked.
  WhenShown<TSplitForm>([mode, text](TSplitForm &form) {
    switch (mode) {
      case TSplitMode::smEveryN:
        form.FRbEveryN->click();
        form.FEdCount->setText(text);
        break;
      case TSplitMode::smBookmarks: form.FRbBookmarks->click(); break;
      case TSplitMode::smOddEven: form.FRbOddEven->click(); break;
      case TSplitMode::smRanges:
        form.FRbRanges->click();
        form.FEdRanges->setText(text);
        break;
    }
    ClickTile(&form, 462);
  });
}

struct TPartCheck {
  QString Name;
  QStringList Pages;      // "Page N" texts in order
  QStringList Bookmarks;  // as Bookmarks() gives them
};

TEST(SplitTest, EveryModeWritesItsPartsWithTheirBookmarks) {
  struct TCase {
    const char *Label;
    TSplitMode Mode;
    QString Text;
    QList<TPartCheck> Parts;
  };
  // pages({1, 2}) gives {"Page 1", "Page 2"}, the texts PageTexts reads back.
  const auto pages = [](std::initializer_list<int> numbers) {
    QStringList texts;
    for (const int n : numbers) texts << QStringLiteral("Page %1").arg(n);
    return texts;
  };
  // Each part keeps only the bookmarks whose page it contains, renumbered from 1 within the part.
  // When a bookmark's ancestors are missing, it moves up to its nearest kept ancestor or to the
  // top. For example, in the even part "1.1.1 Podrobnosti" is top-level at @2. Bookmark part names
  // drop the colon of their title, and "8-" runs to the last page.
  const QList<TCase> cases{
      {"every 4", TSplitMode::smEveryN, QStringLiteral("4"),
       {{"kniha-01", pages({1, 2, 3, 4}), {"Kapitola 1: Úvod @3", "  1.1 Cíle @3", "    1.1.1 Podrobnosti @4"}},
        {"kniha-02", pages({5, 6, 7, 8}),
         {"1.2 Rozsah @1", "Kapitola 2 @2", "  2.1 Metody @3", "    2.1.1 Měření @4"}},
        {"kniha-03", pages({9, 10}), {"Kapitola 3 @1", "  3.1 Závěr @2"}}}},
      {"bookmarks", TSplitMode::smBookmarks, QString(),
       {{"kniha-01", pages({1, 2}), {}},
        {"kniha-02-Kapitola 1 Úvod", pages({3, 4, 5}),
         {"Kapitola 1: Úvod @1", "  1.1 Cíle @1", "    1.1.1 Podrobnosti @2", "  1.2 Rozsah @3"}},
        {"kniha-03-Kapitola 2", pages({6, 7, 8}), {"Kapitola 2 @1", "  2.1 Metody @2", "    2.1.1 Měření @3"}},
        {"kniha-04-Kapitola 3", pages({9, 10}), {"Kapitola 3 @1", "  3.1 Závěr @2"}}}},
      {"odd and even", TSplitMode::smOddEven, QString(),
       {{"kniha-liche", pages({1, 3, 5, 7, 9}),
         {"Kapitola 1: Úvod @2", "  1.1 Cíle @2", "  1.2 Rozsah @3", "  2.1 Metody @4", "Kapitola 3 @5"}},
        {"kniha-sude", pages({2, 4, 6, 8, 10}),
         {"1.1.1 Podrobnosti @2", "Kapitola 2 @3", "  2.1.1 Měření @4", "  3.1 Závěr @5"}}}},
      {"ranges", TSplitMode::smRanges, QStringLiteral("1-3, 8-"),
       {{"kniha-01", pages({1, 2, 3}), {"Kapitola 1: Úvod @3", "  1.1 Cíle @3"}},
        {"kniha-02", pages({8, 9, 10}), {"2.1.1 Měření @1", "Kapitola 3 @2", "  3.1 Závěr @3"}}}},
      // A descending range is a part in that order.
      {"descending range", TSplitMode::smRanges, QStringLiteral("3-1"),
       {{"kniha-01", pages({3, 2, 1}), {"Kapitola 1: Úvod @1", "  1.1 Cíle @1"}}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Label);
    TOrganizer o;
    o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 10));
    ChooseSplit(c.Mode, c.Text);
    // Clicking the organizer's tile with caption 462 opens the split dialog, which ChooseSplit
    // answers.
    o.Click(462);
    EXPECT_EQ(o.FolderCaptions, QStringList{MsgText(msg::kSelectDestinationFolderForSplit)});
    ASSERT_EQ(o.Messages.size(), 1);
    EXPECT_EQ(o.LastMessage(), Format(MsgText(msg::kDoneSavedNFile), {int(c.Parts.size()), QDir::toNativeSeparators(o.Folder)}));
    QStringList names;
    for (const TPartCheck &part : c.Parts) names << part.Name + QStringLiteral(".pdf");
    names.sort();
    EXPECT_EQ(FilesIn(o.Folder), names);  // nothing else, no passing files
    for (const TPartCheck &part : c.Parts) {
      SCOPED_TRACE(part.Name.toStdString());
      const QString file = o.Folder + u'/' + part.Name + QStringLiteral(".pdf");
      // Each part is checked for its page count, page order, bookmarks and structure.
      EXPECT_EQ(PdfPages(file), part.Pages.size());
      EXPECT_EQ(PageTexts(file), part.Pages);
      EXPECT_EQ(Bookmarks(file), part.Bookmarks);
      ExpectJudged(file);
    }
  }
}

TEST(SplitTest, BadCountsAndRangesAreRefusedAndNothingIsWritten) {
  struct TCase {
    TSplitMode Mode;
    QString Text;
    int MessageId;
    int Argument;
  };
  // For a page count, the refusal carries 9, the largest count accepted for ten pages, as the end
  // of this test shows. For ranges it carries 10, the document's page count.
  const QList<TCase> cases{
      {TSplitMode::smEveryN, QStringLiteral("10"), 473, 9},  {TSplitMode::smEveryN, QStringLiteral("0"), 473, 9},
      {TSplitMode::smEveryN, QStringLiteral("abc"), 473, 9}, {TSplitMode::smEveryN, QStringLiteral("-2"), 473, 9},
      {TSplitMode::smRanges, QStringLiteral("0"), 474, 10},  {TSplitMode::smRanges, QStringLiteral("5-12"), 474, 10},
      {TSplitMode::smRanges, QStringLiteral("12-"), 474, 10}, {TSplitMode::smRanges, QStringLiteral("a-c"), 474, 10},
      {TSplitMode::smRanges, QStringLiteral("1-5, 6-12, 13-"), 474, 10},
      {TSplitMode::smRanges, QStringLiteral("1,,2"), 474, 10}, {TSplitMode::smRanges, QString(), 474, 10},
  };
  TOrganizer o;
  o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 10));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    o.Messages.clear();
    bool stayedOpen = false;
    WhenShown<TSplitForm>([&](TSplitForm &form) {
      (c.Mode == TSplitMode::smEveryN ? form.FRbEveryN : form.FRbRanges)->click();
      (c.Mode == TSplitMode::smEveryN ? form.FEdCount : form.FEdRanges)->setText(c.Text);
      ClickTile(&form, 462);
      // After clicking the accept tile with bad input, the dialog must still be visible and not
      // accepted. The tile with caption 152 then closes it.
      stayedOpen = form.isVisible() && form.result() != QDialog::Accepted;
      ClickTile(&form, 152);
    });
    o.Click(462);
    EXPECT_TRUE(stayedOpen);
    // Each refusal gives exactly one warning and never reaches the folder question.
    ASSERT_EQ(o.Messages.size(), 1);
    EXPECT_EQ(o.Messages[0].Kind, mtWarning);
    EXPECT_EQ(o.Messages[0].Text, Format(MsgText(c.MessageId), {c.Argument}));
    EXPECT_TRUE(o.FolderCaptions.isEmpty());
  }
  EXPECT_TRUE(FilesIn(o.Folder).isEmpty());
  // Nine pages a file is the most: two parts.
  ChooseSplit(TSplitMode::smEveryN, QStringLiteral(" 9 "));
  o.Click(462);
  EXPECT_EQ(FilesIn(o.Folder), (QStringList{"kniha-01.pdf", "kniha-02.pdf"}));
  EXPECT_EQ(PdfPages(o.Folder + QStringLiteral("/kniha-02.pdf")), 1);
}

TEST(SplitTest, TheDialogRemembersTheModeButNeverTheRanges) {
  EnsureApp();
  LastSplitOptions() = TSplitOptions{TSplitMode::smEveryN, 1, QString()};
  {
    // The third argument is 3 here and 0 for the form below, where the bookmark option is off.
    TSplitForm form(nullptr, 10, 3);
    EXPECT_TRUE(form.FRbEveryN->isChecked());
    EXPECT_EQ(form.FEdCount->text(), QStringLiteral("1"));
    EXPECT_TRUE(form.FRbBookmarks->isEnabled());
    EXPECT_EQ(form.FLbNoBookmarks, nullptr);
    form.FEdRanges->setText(QStringLiteral("2-4"));  // typing chooses the option
    // setText does not emit textEdited, so the signal is emitted by hand to act as typing.
    Q_EMIT form.FEdRanges->textEdited(form.FEdRanges->text());
    EXPECT_TRUE(form.FRbRanges->isChecked());
    EXPECT_TRUE(form.TryAccept());
    EXPECT_EQ(form.Options().Ranges, QStringLiteral("2-4"));
  }
  // Accepting stores the mode, but the ranges text comes back empty.
  EXPECT_EQ(LastSplitOptions().Mode, TSplitMode::smRanges);
  EXPECT_TRUE(LastSplitOptions().Ranges.isEmpty());
  {
    TSplitForm form(nullptr, 10, 3);
    EXPECT_TRUE(form.FRbRanges->isChecked());
    EXPECT_TRUE(form.FEdRanges->text().isEmpty());
    form.FRbBookmarks->click();
    EXPECT_TRUE(form.TryAccept());
  }
  // Without top-level bookmarks their option is off, even when it was the
  // last one, and the page-count option is checked instead.
  TSplitForm none(nullptr, 10, 0);
  EXPECT_FALSE(none.FRbBookmarks->isEnabled());
  EXPECT_TRUE(none.FRbEveryN->isChecked());
  ASSERT_NE(none.FLbNoBookmarks, nullptr);
  EXPECT_EQ(none.FLbNoBookmarks->text(), MsgText(msg::kDocumentHasNoBookmarks));
  LastSplitOptions() = TSplitOptions{TSplitMode::smEveryN, 1, QString()};
}

TEST(SplitTest, OutlineForListFollowsTheListOrder) {
  EnsureApp();
  const QString dir = NewTempDir(QStringLiteral("outline"));
  const QString book = WriteBook(dir, QStringLiteral("kniha.pdf"), 10);
  TPageList list;
  list.AddPages(book, 10);
  list.SetDocFile(book);
  // After the move the list holds the original pages 8, 0–7 and 9. DeletePage(4) then removes
  // original page 3, leaving 8,0,1,2,4,5,6,7,9. Entries keep the outline's order with their new
  // indexes, so "Kapitola 3" is @0 and "3.1 Závěr" is @8.
  list.Move(8, 0);     // "Kapitola 3" first
  list.DeletePage(4);  // page 4 (1.1.1) gone
  const QList<TOutlineEntry> entries = OutlineForList(list);
  QStringList described;
  for (const TOutlineEntry &e : entries) described << QStringLiteral("%1/%2@%3").arg(e.Title).arg(e.Level).arg(e.Page);
  EXPECT_EQ(described, (QStringList{"Kapitola 1: Úvod/0@3", "1.1 Cíle/1@3", "1.2 Rozsah/1@4", "Kapitola 2/0@5",
                                    "2.1 Metody/1@6", "2.1.1 Měření/2@7", "Kapitola 3/0@0", "3.1 Závěr/1@8"}));
  // A list made of another file than the document file (after a content
  // command) reads the outline of that file.
  const QString copy = dir + QStringLiteral("/mezikrok.pdf");
  QFile::copy(book, copy);
  TPageList edited;
  edited.AddPages(copy, 10);
  edited.SetDocFile(book);
  // The list's pages come from the copy, while the document file is the book; the outline is read
  // from the copy and gives all nine entries.
  EXPECT_EQ(OutlineForList(edited).size(), kBookOutline.size());
  TPageList plain;
  plain.AddPages(WriteBook(dir, QStringLiteral("bez.pdf"), 4), 4);
  // A four-page book has no outline, so the list gives no entries.
  EXPECT_TRUE(OutlineForList(plain).isEmpty());
}

TEST(SplitTest, ExistingFilesAreReplacedOnlyWhenTheUserSaysSo) {
  for (const int answer : {int(mrNo), int(mrYes)}) {
    TOrganizer o;
    o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 10));
    WriteAll(o.Folder + QStringLiteral("/kniha-sude.pdf"), "mine");
    o.Answers = {answer};
    ChooseSplit(TSplitMode::smOddEven);
    o.Click(462);
    // A single question covers all existing names, whatever their number.
    EXPECT_EQ(o.Messages.value(0).Text, MsgText(msg::kSomeFilesWithSame));
    if (answer == mrNo) {
      EXPECT_EQ(o.Messages.size(), 1);
      EXPECT_EQ(FilesIn(o.Folder), QStringList{"kniha-sude.pdf"});
      EXPECT_EQ(ReadAll(o.Folder + QStringLiteral("/kniha-sude.pdf")), "mine");
    } else {
      EXPECT_EQ(o.LastMessage(), Format(MsgText(msg::kDoneSavedNFile), {2, QDir::toNativeSeparators(o.Folder)}));
      EXPECT_EQ(PdfPages(o.Folder + QStringLiteral("/kniha-sude.pdf")), 5);
    }
  }
}

// All or nothing: a part that cannot be put in place takes the parts before
// it away again and brings back the file it was to replace.
TEST(SplitTest, AFailureLeavesTheFolderAsItWas) {
  TOrganizer o;
  o.Open(WriteBook(o.Dir, QStringLiteral("kniha.pdf"), 10));
  WriteAll(o.Folder + QStringLiteral("/kniha-01.pdf"), "mine");
  // The third part cannot take its name. The parts already placed are removed again and the
  // original kniha-01.pdf comes back. The messages are the replace question, answered mrYes, and
  // then the error.
  QDir().mkpath(o.Folder + QStringLiteral("/kniha-03.pdf/inside"));  // a folder stands at the third name
  o.Answers = {mrYes};
  ChooseSplit(TSplitMode::smEveryN, QStringLiteral("4"));
  o.Click(462);
  ASSERT_EQ(o.Messages.size(), 2);
  EXPECT_EQ(o.Messages[1].Kind, mtError);
  // Only the first 20 characters of the template are compared, since the rest is filled in from
  // its argument.
  EXPECT_TRUE(o.Messages[1].Text.startsWith(MsgText(msg::kFailedToSaveFile).left(20))) << o.Messages[1].Text.toStdString();
  EXPECT_TRUE(o.Messages[1].Text.contains(QStringLiteral("kniha-03.pdf")));
  EXPECT_EQ(FilesIn(o.Folder), QStringList{"kniha-01.pdf"});
  EXPECT_EQ(ReadAll(o.Folder + QStringLiteral("/kniha-01.pdf")), "mine");
  EXPECT_TRUE(QFileInfo(o.Folder + QStringLiteral("/kniha-03.pdf/inside")).isDir());

  // A folder that takes no files is named, and nothing is written.
  const TLockedFolder locked(o.Dir + QStringLiteral("/locked"));
  o.Folder = locked.Path;
  o.Messages.clear();
  ChooseSplit(TSplitMode::smOddEven);
  o.Click(462);
  ASSERT_EQ(o.Messages.size(), 1);
  EXPECT_EQ(o.Messages[0].Kind, mtError);
  EXPECT_EQ(o.Messages[0].Text,
            Format(MsgText(msg::kFailedToSaveFile), {Format(MsgText(kMsgFolderNotWritable), {QDir::toNativeSeparators(locked.Path)})}));
  if (locked.Path != QStringLiteral("/sys")) {
    EXPECT_TRUE(FilesIn(locked.Path).isEmpty());
  }
}

// A long split runs in a progress window; stopping it writes nothing.
TEST(SplitTest, StoppingALongSplitWritesNothing) {
  TOrganizer o;
  o.Open(WriteBook(o.Dir, QStringLiteral("dlouha.pdf"), kProgressPageCount + 10));
  ChooseSplit(TSplitMode::smEveryN, QStringLiteral("3"));
  QStringList statuses;
  WhenShown<TProgressWindow>([&statuses](TProgressWindow &window) {
    WhileShown(window, [&window, &statuses](QTimer &poll) {
      // Each status text is recorded once, whenever it changes.
      if (statuses.isEmpty() || statuses.last() != window.FStatus->text()) statuses << window.FStatus->text();
      // The stop tile is clicked once the bar reaches 4.
      if (window.FBar->value() < 4) return;
      ClickTile(&window, 552);
      poll.stop();
    });
  });
  o.Click(462);
  ASSERT_EQ(o.Messages.size(), 1);
  EXPECT_EQ(o.LastMessage(), MsgText(kMsgSplitStopped));
  EXPECT_TRUE(FilesIn(o.Folder).isEmpty());  // no part, no passing file
  ASSERT_FALSE(statuses.isEmpty());
  // Among the recorded statuses is the one for the third part, dlouha-03.pdf.
  EXPECT_TRUE(statuses.contains(Format(MsgText(msg::kFileNN), {3, 10, QStringLiteral("dlouha-03.pdf")})))
      << statuses.join(u'|').toStdString();
}

}  // namespace
