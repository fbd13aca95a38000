/*
 * Dialog and command for splitting the organizer's page list into several PDF files in one folder.
 * SplitList gathers the list's bookmarks with OutlineForList, asks for the split options and the
 * folder, plans the parts with PlanSplit and asks before replacing files, then runs
 * WriteSplitParts as a long command. WriteSplitParts saves the whole list into one temporary PDF,
 * extracts each part from it under a reserved hidden name beside its target, and only then does
 * TStagedParts move all parts into place together, restoring replaced files if that fails. The
 * last accepted dialog options are kept for the process, without the ranges text.
 */
#include "uSplitForm.h"

#include "uDialogFrame.h"
#include "uErrors.h"
#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uOrganizerMsg.h"
#include "uPdfium.h"
#include "uQpdf.h"
#include "uTempName.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>

TSplitOptions &LastSplitOptions() {
  // Starts at every-N with one page per file, that is every page apart; TryAccept overwrites it on
  // each accepted dialog.
  static TSplitOptions last{TSplitMode::smEveryN, 1, QString()};
  return last;
}

// ---- The dialog ------------------------------------------------------------------

namespace {

QRadioButton *AddOption(QWidget *parent, int y, int width, int captionId) {
  auto *radio = new QRadioButton(MsgText(captionId), parent);
  radio->setGeometry(4, y, width, 24);
  radio->setFont(UiFont(15));
  FitTextToWidth(radio);
  return radio;
}

QLineEdit *AddEdit(QWidget *parent, const QRect &bounds, const QString &text, QRadioButton *option) {
  auto *edit = new QLineEdit(text, parent);
  edit->setGeometry(bounds);
  // Typing into a box means its option.
  QObject::connect(edit, &QLineEdit::textEdited, option, [option] { option->setChecked(true); });
  return edit;
}

QLabel *AddGreyLabel(QWidget *parent, const QRect &bounds, const QString &text, bool wrap) {
  QLabel *label = AddFrameLabel(parent, bounds, text, 13);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetLabelColour(label, Pal().HintText);
  // Only single-line labels go through FitTextToWidth; wrapped ones keep their given size.
  if (!wrap) FitTextToWidth(label);
  return label;
}

}  // namespace

TSplitForm::TSplitForm(QWidget *owner, int pageCount, int markCount)
    : QDialog(owner), FPageCount(pageCount), FMarkCount(markCount), FOptions(LastSplitOptions()) {
  const TDialogFrame frame = BuildDialogFrame(this, 560, 340, MsgText(msg::kSplitDocument));
  BuildOptions(frame.Body);
  AddFrameTile(FTiles, frame.Footer, QRect(290, 11, 140, 38), MsgText(msg::kSplit), true, [this] { TryAccept(); });
  AddFrameTile(FTiles, frame.Footer, QRect(440, 11, 100, 38), MsgText(msg::kCancelAbout), false, [this] { reject(); });
  AddEscCloser(this);
  // Return and Enter go through TryAccept like the Split tile, so the keyboard cannot skip the
  // checks.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] { TryAccept(); });
  UseClearType(this);
}

void TSplitForm::BuildOptions(QWidget *body) {
  auto *panel = new QWidget(body);
  panel->setGeometry(20, 16, 520, 200);
  FRbEveryN = AddOption(panel, 4, 180, msg::kByPageCount);
  FEdCount = AddEdit(panel, QRect(190, 4, 50, 24), QString::number(FOptions.PagesPer), FRbEveryN);
  FitTextToWidth(AddFrameLabel(panel, QRect(250, 7, 260, 22), MsgText(msg::kPagesPerFile)));
  FRbBookmarks = AddOption(panel, 44, 300, msg::kByBookmarksTopLevel);
  // Without top-level bookmarks the bookmark option is disabled and a grey note says so;
  // FLbNoBookmarks stays null otherwise.
  FRbBookmarks->setEnabled(FMarkCount > 0);
  if (FMarkCount == 0) FLbNoBookmarks = AddGreyLabel(panel, QRect(310, 47, 210, 20), MsgText(msg::kDocumentHasNoBookmarks), false);
  FRbOddEven = AddOption(panel, 84, 400, msg::kEvenOddPagesSeparately);
  FRbRanges = AddOption(panel, 124, 150, msg::kCustomRanges);
  FEdRanges = AddEdit(panel, QRect(160, 124, 340, 24), FOptions.Ranges, FRbRanges);
  AddGreyLabel(panel, QRect(24, 156, 480, 40), MsgText(msg::kEachCommaSeparatedRange), true);
  switch (FOptions.Mode) {
    // A remembered bookmark split falls back to every-N when this document has no bookmarks, so
    // the disabled radio is never the checked one.
    case TSplitMode::smBookmarks: (FMarkCount > 0 ? FRbBookmarks : FRbEveryN)->setChecked(true); break;
    case TSplitMode::smOddEven: FRbOddEven->setChecked(true); break;
    case TSplitMode::smRanges: FRbRanges->setChecked(true); break;
    case TSplitMode::smEveryN: FRbEveryN->setChecked(true); break;
  }
}

TSplitOptions TSplitForm::ReadOptions() const {
  TSplitOptions options;
  // Radios sharing the panel are auto-exclusive in Qt, so at most one of these holds; with none of
  // the three checked the mode stays at the TSplitOptions default.
  if (FRbBookmarks->isChecked()) options.Mode = TSplitMode::smBookmarks;
  if (FRbOddEven->isChecked()) options.Mode = TSplitMode::smOddEven;
  if (FRbRanges->isChecked()) options.Mode = TSplitMode::smRanges;
  options.PagesPer = FEdCount->text().trimmed().toInt();  // 0 when not a number
  options.Ranges = FEdRanges->text().trimmed();
  return options;
}

bool TSplitForm::TryAccept() {
  const TSplitOptions options = ReadOptions();
  // Every-N needs 1 to pageCount-1 pages per file: with 10 pages, 1 to 9 are accepted and the
  // message names 9, while 0 (also from text that is no number) or 10 is refused.
  if (options.Mode == TSplitMode::smEveryN && (options.PagesPer <= 0 || options.PagesPer >= FPageCount)) {
    OrgShowMsg(Format(MsgText(msg::kEnterNumberPagesPer), {FPageCount - 1}), mtWarning);
    FEdCount->setFocus();
    return false;
  }
  // Ranges are checked by planning them against the page count with no bookmarks and a placeholder
  // base name; an empty plan means the text yields no part.
  if (options.Mode == TSplitMode::smRanges && PlanSplit(options, FPageCount, {}, QStringLiteral("x")).isEmpty()) {
    OrgShowMsg(Format(MsgText(msg::kInvalidPageRangesEnter), {FPageCount}), mtWarning);
    FEdRanges->setFocus();
    return false;
  }
  // FOptions keeps the ranges for this run, while the remembered copy drops them, so the next
  // dialog starts with an empty ranges box.
  FOptions = options;
  LastSplitOptions() = options;
  LastSplitOptions().Ranges.clear();
  accept();
  return true;
}

bool AskSplitOptions(QWidget *owner, int pageCount, int markCount, TSplitOptions &options) {
  TSplitForm form(owner, pageCount, markCount);
  if (form.exec() != QDialog::Accepted) return false;
  options = form.Options();
  return true;
}

// ---- Outline of the list ---------------------------------------------------------------

QList<TOutlineEntry> OutlineForList(const TPageList &list) {
  QString file = list.DocFile();
  bool fromDocFile = false;
  // The document file counts when at least one page of the list comes from it; the loop stops at
  // the first such page.
  for (int i = 0; i < list.Count() && !fromDocFile; ++i) fromDocFile = SameSourceFile(list.Items(i).SourceFile, file);
  // After a content command the list is one intermediate file, which
  // carries the document's outline on.
  if (!fromDocFile) file = list.SourceFiles().value(0);
  // No file, or one no longer on disk, gives an empty outline rather than an error.
  if (file.isEmpty() || !QFileInfo::exists(file)) return {};
  QList<TPdfOutlineItem> items;
  try {
    items = TPdfDocument(file, QString()).Outline();
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("OutlineForList"), &e);
    return {};
  }
  QList<TOutlineEntry> entries;
  for (const TPdfOutlineItem &item : items) {
    // Entries without a page are skipped; each other goes to the first list position holding that
    // page of that file, so a page shown twice keeps its bookmark once and a page missing from the
    // list loses it.
    if (item.Page < 0) continue;
    for (int i = 0; i < list.Count(); ++i) {
      const TPageRef ref = list.Items(i);
      if (ref.SourceIndex == item.Page && SameSourceFile(ref.SourceFile, file)) {
        entries.append(TOutlineEntry{item.Title, item.Level, i});
        break;
      }
    }
  }
  return entries;
}

// ---- Writing the parts --------------------------------------------------------------------

namespace {

// Built from UTF-16 so that non-ASCII names keep their characters in the filesystem path.
std::filesystem::path FsPath(const QString &path) { return std::filesystem::path(path.toStdU16String()); }

// Renames with an error code instead of exceptions; callers only need to know whether it worked.
bool MoveOver(const QString &from, const QString &to) {
  std::error_code error;
  std::filesystem::rename(FsPath(from), FsPath(to), error);
  return !error;
}

// A free name beside target, reserved by an empty file.
QString ReserveBeside(const QString &target, const QString &tag) {
  // The reserved file is hidden by a leading dot and lies in the target's own folder, so the later
  // rename stays on one filesystem; e.g. target report-1.pdf with tag -novy gives
  // .report-1-novy-XXXXXX.pdf, the X's replaced by QTemporaryFile.
  const QFileInfo info(target);
  QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + tag +
                      QStringLiteral("-XXXXXX.pdf"));
  // The empty file has to outlive this object as the reservation of the name; the later rename
  // replaces it.
  file.setAutoRemove(false);
  // A file that cannot be created means the folder cannot be written, reported with its native
  // path.
  if (!file.open()) throw EFileError(Format(MsgText(kMsgFolderNotWritable), {QDir::toNativeSeparators(info.absolutePath())}));
  return file.fileName();
}

// The parts of a split, written under passing names beside their targets
// and put in place together. Files that were there are moved aside first
// and come back when anything fails, so the folder ends either with every
// part or as it was.
class TStagedParts {
public:
  TStagedParts() = default;
  TStagedParts(const TStagedParts &) = delete;
  TStagedParts &operator=(const TStagedParts &) = delete;
  // Destruction without a finished Commit, from an exception or an early return, undoes everything
  // staged.
  ~TStagedParts() {
    if (!FCommitted) RollBack();
  }

  // The passing name to write the part for target into.
  QString Stage(const QString &target) {
    TItem item;
    item.Staged = ReserveBeside(target, QStringLiteral("-novy"));
    item.Target = target;
    FItems.append(item);
    return item.Staged;
  }

  void Commit() {
    // Target by target, an existing file is first renamed to a reserved aside name, then the
    // staged part is renamed onto the target; Aside and Placed are recorded as each step succeeds,
    // so a throw midway lets RollBack undo exactly what was done.
    for (TItem &item : FItems) {
      if (QFileInfo(item.Target).isFile()) {
        const QString aside = ReserveBeside(item.Target, QStringLiteral("-puvodni"));
        if (!MoveOver(item.Target, aside)) {
          QFile::remove(aside);
          throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {item.Target}));
        }
        item.Aside = aside;
      }
      if (!MoveOver(item.Staged, item.Target))
        throw EFileError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {item.Target}));
      item.Placed = true;
    }
    // Originals are deleted only after every part is in place; from here on the destructor no
    // longer rolls back.
    FCommitted = true;
    for (const TItem &item : FItems)
      if (!item.Aside.isEmpty()) QFile::remove(item.Aside);
  }

private:
  struct TItem {
    QString Staged, Target, Aside;
    bool Placed = false;
  };

  void RollBack() noexcept {
    // Undoes in reverse order: a placed part is deleted, its original is moved back, and the
    // staged name is removed, already gone for placed parts. A failed restore is only logged with
    // the aside name, because this runs from the destructor and must not throw.
    for (auto item = FItems.crbegin(); item != FItems.crend(); ++item) {
      if (item->Placed) QFile::remove(item->Target);
      if (!item->Aside.isEmpty() && !MoveOver(item->Aside, item->Target))
        LogFmt(QStringLiteral("ROZDELENI: puvodni soubor zustal jako %s"), {item->Aside});
      QFile::remove(item->Staged);
    }
  }

  QList<TItem> FItems;
  bool FCommitted = false;
};

void ExtractPart(const QString &assembled, const TSplitPart &part, const QList<TOutlineEntry> &outline,
                 const QString &target) {
  // Without an outline the part's range is copied plainly and no bookmark step runs.
  if (outline.isEmpty()) {
    QpdfExtractPages(assembled, target, part.Range);
    return;
  }
  // Every part gets an outline of its own, empty when no bookmark falls
  // into it, so none carries bookmarks of pages it does not have.
  const QList<TOutlineEntry> entries = RemapOutline(outline, part.Pages);
  // The callback gets the extracted temporary file and the output name and writes the remapped
  // outline between them; an outline error is logged and reported as false.
  QpdfExtractPages(assembled, target, part.Range, [&entries](const QString &tempFile, const QString &output) {
    try {
      WriteOutline(tempFile, output, entries);
      return true;
    } catch (const EPdfOutlineError &e) {
      LogError(QStringLiteral("WriteSplitParts"), &e);
      return false;
    }
  });
}

}  // namespace

bool WriteSplitParts(const TPageList &list, const QList<TSplitPart> &plan, const QList<TOutlineEntry> &outline,
                     const QString &folder, const TStepReport &step) {
  // Steps run from 0 to count+1: step 0 builds the assembled file, step i+1 writes part i, and the
  // last puts the parts in place; e.g. 3 parts report 0, 1, 2, 3 and 4 of 4.
  const int count = static_cast<int>(plan.size());
  if (!step(MsgText(msg::kPreparingDocument), 0, count + 1)) return false;
  TTempFiles temp;
  // The whole list is saved once into a temporary file and every part is cut from it, so each part
  // has the list's current pages in their current order.
  const QString &assembled = temp.Add(NewTempFileName(QStringLiteral("rozdelit-%d.pdf")));
  QpdfSaveList(&list, assembled, false);
  TStagedParts parts;
  for (int i = 0; i < count; ++i) {
    const QString name = plan[i].Name + QStringLiteral(".pdf");
    // A step answering false returns at once; the destructor of parts then removes what was
    // staged, and the folder stays as it was.
    if (!step(Format(MsgText(msg::kFileNN), {i + 1, count, name}), i + 1, count + 1)) return false;
    // Stage reserves the passing name beside the final target before the extraction writes into
    // it.
    ExtractPart(assembled, plan[i], outline, parts.Stage(folder + u'/' + name));
  }
  if (!step(Format(MsgText(msg::kFileNN), {count, count, plan.last().Name + QStringLiteral(".pdf")}), count + 1, count + 1))
    return false;
  parts.Commit();
  return true;
}

// ---- The organizer's split command ------------------------------------------------------------

void SplitList(QWidget *owner, const TPageList &list, const TAskFolder &askFolder) {
  const int count = list.Count();
  // A list of fewer than two pages cannot be split, so the command does nothing.
  if (count < 2) return;
  const QList<TOutlineEntry> outline = OutlineForList(list);
  // Only the number of marks reaches the dialog; the marks themselves go to PlanSplit.
  const QList<TSplitMark> marks = SplitMarksFromOutline(outline);
  TSplitOptions options;
  if (!AskSplitOptions(owner, count, static_cast<int>(marks.size()), options)) return;
  // The folder dialog starts in the folder of the list's base file, and the parts are named after
  // that file's base name.
  const QFileInfo base(ListBaseFile(list));
  const QString folder = askFolder(MsgText(msg::kSelectDestinationFolderForSplit), base.absolutePath());
  if (folder.isEmpty()) return;
  const QString baseName = base.completeBaseName();
  QList<TSplitPart> plan = PlanSplit(options, count, marks, baseName);
  // An empty plan ends the command without a message.
  if (plan.isEmpty()) return;
  // Two odd/even parts are renamed with the interface's odd and even words after the base name,
  // e.g. report-<odd> and report-<even>.
  if (options.Mode == TSplitMode::smOddEven && plan.size() == 2) {
    plan[0].Name = baseName + u'-' + MsgText(msg::kOdd);
    plan[1].Name = baseName + u'-' + MsgText(msg::kEven);
  }
  // Any part name already present in the folder needs a yes before files are replaced; any other
  // answer ends the command.
  const bool clash = std::any_of(plan.cbegin(), plan.cend(), [&folder](const TSplitPart &part) {
    return QFileInfo::exists(folder + u'/' + part.Name + QStringLiteral(".pdf"));
  });
  if (clash && OrgShowMsg(MsgText(msg::kSomeFilesWithSame), mtConfirmation, mbYes | mbNo) != mrYes) return;
  try {
    RequireWritableFolder(folder);
    bool written = false;
    RunLongCommand(owner, count, MsgText(msg::kSplitDocument), MsgText(kMsgSplitProgressNote), [&](const TStepReport &step) {
      written = WriteSplitParts(list, plan, outline, folder, step);
    });
    // written stays false when a step was refused, and the stop is reported as information, not as
    // an error.
    if (!written) {
      OrgShowMsg(MsgText(kMsgSplitStopped), mtInformation);
      return;
    }
    LogFmt(QStringLiteral("ROZDELENI: %d souboru do %s"), {static_cast<int>(plan.size()), folder});
    OrgShowMsg(Format(MsgText(msg::kDoneSavedNFile), {static_cast<int>(plan.size()), QDir::toNativeSeparators(folder)}),
               mtInformation);
  } catch (const EKorvaneError &e) {
    // An EKorvaneError from the folder check or from writing is logged and shown; when it comes
    // from writing, TStagedParts has already undone its changes while unwinding.
    LogError(QStringLiteral("SplitList"), &e);
    OrgShowMsg(Format(MsgText(msg::kFailedToSaveFile), {e.Message()}), mtError);
  }
}
