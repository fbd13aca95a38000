/*
 * Serializes an edit journal (document names, flags, page list and every kind of pending edit) to
 * compact JSON and back, writes it to a fixed-name file in a folder, and reads it again. The
 * per-type ToJson/FromJson helpers feed two generic list templates, which EditJournalToJson and
 * EditJournalFromJson use for each list. AdoptRecoveryFolder moves a leftover folder's files into
 * the process's temporary folder and rewrites the journal's paths to match. TEditJournalWriter
 * asks a state callback on a timer. It writes or removes the journal only when the JSON differs
 * from the last write or the file has vanished.
 */
#include "uEditJournal.h"

#include "uErrors.h"
#include "uLog.h"
#include "uSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Both values are checked on read, and a journal whose format tag or version differs is rejected
// whole. Raising this number therefore makes older journals unreadable rather than half-read.
constexpr int kJournalVersion = 1;
const QString kJournalFormat = QStringLiteral("korvane-pending-edits");

// Each point becomes a two-element array [X, Y], the exact shape PointsFromJson expects.
QJsonArray PointsToJson(const QList<TPointF> &points) {
  QJsonArray out;
  for (const TPointF &p : points) out.append(QJsonArray{p.X, p.Y});
  return out;
}

QList<TPointF> PointsFromJson(const QJsonValue &value) {
  QList<TPointF> out;
  for (const QJsonValue &p : value.toArray())
    out.append(TPointF{static_cast<float>(p[0].toDouble()), static_cast<float>(p[1].toDouble())});
  return out;
}

// Stored as [Left, Top, Right, Bottom], the order RectFromJson reads back.
QJsonArray RectToJson(const TRectF &r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

TRectF RectFromJson(const QJsonValue &value) {
  const QJsonArray a = value.toArray();
  // at() past the end of a short array returns an undefined value, so missing corners read as 0.
  auto at = [&](int i) { return static_cast<float>(a.at(i).toDouble()); };
  return TRectF{at(0), at(1), at(2), at(3)};
}

QJsonObject PageToJson(const TPageRef &page) {
  return {{"file", page.SourceFile}, {"page", page.SourceIndex}, {"rotation", page.Rotation}};
}

TPageRef PageFromJson(const QJsonObject &o) {
  TPageRef page;
  page.SourceFile = o["file"].toString();
  page.SourceIndex = o["page"].toInt();
  page.Rotation = o["rotation"].toInt();
  return page;
}

// Font and style are stored as integers. The colour is widened to qint64 so an unsigned value
// keeps its full range in JSON.
QJsonObject TextToJson(const TPdfTextItem &t) {
  return {{"page", t.PageIndex},      {"x", t.X},
          {"y", t.Y},                 {"text", t.Text},
          {"font", int(t.Font)},      {"size", t.FontSize},
          {"rotation", t.Rotation},   {"color", qint64(t.Color)},
          {"style", int(t.Style.toInt())}, {"block", t.Block}};
}

TPdfTextItem TextFromJson(const QJsonObject &o) {
  TPdfTextItem t;
  t.PageIndex = o["page"].toInt();
  t.X = o["x"].toDouble();
  t.Y = o["y"].toDouble();
  t.Text = o["text"].toString();
  t.Font = static_cast<TStampFont>(o["font"].toInt());
  // A missing size falls back to 12. Other missing fields fall back to zero, empty or the default
  // style.
  t.FontSize = o["size"].toDouble(12);
  t.Rotation = o["rotation"].toInt();
  t.Color = static_cast<TColorRef>(o["color"].toInteger());
  t.Style = TFontStyles::fromInt(o["style"].toInt());
  t.Block = o["block"].toInt();
  return t;
}

// P1 and P2 are written as one-point arrays so the point helpers can be reused. BlockFromJson
// takes element 0 back, and value(0) gives a default point if the array is empty.
QJsonObject BlockToJson(const TTextBlock &b) {
  return {{"page", b.PageIndex}, {"p1", PointsToJson({b.P1})}, {"p2", PointsToJson({b.P2})},
          {"rotation", b.Rotation}, {"rtf", b.Rtf}, {"wrap", b.Wrap}};
}

TTextBlock BlockFromJson(const QJsonObject &o) {
  TTextBlock b;
  b.PageIndex = o["page"].toInt();
  b.P1 = PointsFromJson(o["p1"]).value(0);
  b.P2 = PointsFromJson(o["p2"]).value(0);
  b.Rotation = o["rotation"].toInt();
  b.Rtf = o["rtf"].toString();
  b.Wrap = o["wrap"].toBool();
  return b;
}

QJsonObject ShapeToJson(const TPdfShapeItem &s) {
  return {{"page", s.PageIndex},       {"kind", int(s.Kind)},          {"points", PointsToJson(s.Points)},
          {"stroke", qint64(s.StrokeColor)}, {"fill", qint64(s.FillColor)}, {"width", s.LineWidth},
          {"dashed", s.Dashed},        {"highlight", s.Highlight}};
}

TPdfShapeItem ShapeFromJson(const QJsonObject &o) {
  TPdfShapeItem s;
  s.PageIndex = o["page"].toInt();
  s.Kind = static_cast<TPdfShapeKind>(o["kind"].toInt());
  s.Points = PointsFromJson(o["points"]);
  s.StrokeColor = static_cast<unsigned>(o["stroke"].toInteger());
  // A missing fill reads as kNoColor rather than 0, and a missing width reads as 1.
  s.FillColor = static_cast<unsigned>(o["fill"].toInteger(kNoColor));
  s.LineWidth = o["width"].toDouble(1);
  s.Dashed = o["dashed"].toBool();
  s.Highlight = o["highlight"].toBool();
  return s;
}

QJsonObject StampToJson(const TPdfStampItem &s) {
  return {{"page", s.PageIndex}, {"image", s.ImageFile}, {"rect", RectToJson(s.Rect)}};
}

TPdfStampItem StampFromJson(const QJsonObject &o) {
  return TPdfStampItem{o["page"].toInt(), o["image"].toString(), RectFromJson(o["rect"])};
}

QJsonObject RedactToJson(const TPdfRedactItem &r) {
  return {{"page", r.PageIndex}, {"rect", RectToJson(r.Rect)}, {"white", r.White}};
}

TPdfRedactItem RedactFromJson(const QJsonObject &o) {
  return TPdfRedactItem{o["page"].toInt(), RectFromJson(o["rect"]), o["white"].toBool()};
}

// An open coordinate is left out.
QJsonObject ViewToJson(const TPdfDestView &v) {
  QJsonObject out{{"zoom", v.Zoom}};
  if (v.HasLeft) out["left"] = v.Left;
  if (v.HasTop) out["top"] = v.Top;
  return out;
}

// HasLeft and HasTop follow key presence, so a view written by ViewToJson round-trips. Absent keys
// become open coordinates, with Left and Top reading 0.
TPdfDestView ViewFromJson(const QJsonObject &o) {
  TPdfDestView v;
  v.HasLeft = o.contains("left");
  v.HasTop = o.contains("top");
  v.Left = static_cast<float>(o["left"].toDouble());
  v.Top = static_cast<float>(o["top"].toDouble());
  v.Zoom = static_cast<float>(o["zoom"].toDouble());
  return v;
}

QJsonObject BookmarkToJson(const TViewerBookmark &b) {
  return {{"title", b.Title}, {"level", b.Level}, {"page", b.Page}, {"fromDoc", b.FromDoc}, {"view", ViewToJson(b.View)}};
}

TViewerBookmark BookmarkFromJson(const QJsonObject &o) {
  TViewerBookmark b;
  b.Title = o["title"].toString();
  b.Level = o["level"].toInt();
  // Defaults for a missing key are page -1 (no page) and FromDoc true.
  b.Page = o["page"].toInt(-1);
  b.FromDoc = o["fromDoc"].toBool(true);
  b.View = ViewFromJson(o["view"].toObject());
  return b;
}

// Maps each list element through toJson, keeping the order.
template <class T, class F>
QJsonArray ListToJson(const QList<T> &list, F toJson) {
  QJsonArray out;
  for (const T &item : list) out.append(toJson(item));
  return out;
}

// The element type is deduced from what fromJson returns for an object, so one template serves
// every item type. Non-object entries arrive as empty objects and become default items; they are
// not skipped.
template <class F>
auto ListFromJson(const QJsonValue &value, F fromJson) {
  QList<decltype(fromJson(QJsonObject()))> out;
  for (const QJsonValue &item : value.toArray()) out.append(fromJson(item.toObject()));
  return out;
}

// A path inside from (the folder itself or below it) moved to the same place under to.
QString Repointed(const QString &path, const QString &from, const QString &to) {
  // The trailing slash keeps a sibling folder from matching. Example: with from /t/a and to /u,
  // /t/a/x.pdf becomes /u/x.pdf, while /t/a2/x.pdf is returned unchanged.
  const QString prefix = from + u'/';
  return path.startsWith(prefix) ? to + u'/' + path.mid(prefix.size()) : path;
}

}  // namespace

// Folder is written as stored. WriteEditJournal and Flush set it to the folder actually written to
// before serializing.
QByteArray EditJournalToJson(const TEditJournal &j) {
  const TEditLists &l = j.Lists;
  const QJsonObject root{{"format", kJournalFormat},
                         {"version", kJournalVersion},
                         {"docFile", j.DocFile},
                         {"proposedFile", j.ProposedFile},
                         {"originFile", j.OriginFile},
                         {"signed", j.Signed},
                         {"pagesEdited", j.PagesEdited},
                         {"index", j.Index},
                         {"folder", j.Folder},
                         {"bookmarksChanged", j.BookmarksChanged},
                         {"pages", ListToJson(j.Pages, PageToJson)},
                         {"texts", ListToJson(l.Items, TextToJson)},
                         {"blocks", ListToJson(l.Blocks, BlockToJson)},
                         {"shapes", ListToJson(l.Shapes, ShapeToJson)},
                         {"stamps", ListToJson(l.Stamps, StampToJson)},
                         {"redactions", ListToJson(l.Redacts, RedactToJson)},
                         {"bookmarks", ListToJson(l.Bookmarks, BookmarkToJson)}};
  // Flush detects "nothing changed" by byte equality of this output.
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<TEditJournal> EditJournalFromJson(const QByteArray &json) {
  // Invalid JSON or a non-object root gives an empty object, which then fails the format check.
  const QJsonObject root = QJsonDocument::fromJson(json).object();
  if (root["format"].toString() != kJournalFormat || root["version"].toInt() != kJournalVersion) return std::nullopt;
  TEditJournal j;
  j.DocFile = root["docFile"].toString();
  j.ProposedFile = root["proposedFile"].toString();
  j.OriginFile = root["originFile"].toString();
  j.Signed = root["signed"].toBool();
  j.PagesEdited = root["pagesEdited"].toBool();
  j.Index = root["index"].toInt();
  j.Folder = root["folder"].toString();
  j.BookmarksChanged = root["bookmarksChanged"].toBool();
  j.Pages = ListFromJson(root["pages"], PageFromJson);
  j.Lists.Items = ListFromJson(root["texts"], TextFromJson);
  j.Lists.Blocks = ListFromJson(root["blocks"], BlockFromJson);
  j.Lists.Shapes = ListFromJson(root["shapes"], ShapeFromJson);
  j.Lists.Stamps = ListFromJson(root["stamps"], StampFromJson);
  j.Lists.Redacts = ListFromJson(root["redactions"], RedactFromJson);
  j.Lists.Bookmarks = ListFromJson(root["bookmarks"], BookmarkFromJson);
  // A journal without pages is refused. EditJournalDocumentName falls back to the first page and
  // needs one to exist.
  if (j.Pages.isEmpty()) return std::nullopt;
  return j;
}

QString EditJournalPath(const QString &folder) { return folder + u'/' + QString::fromLatin1(kEditJournalName); }

void WriteEditJournal(const QString &folder, const TEditJournal &journal) {
  // Copied so the caller's journal keeps its Folder, while the file records the folder it lies in.
  TEditJournal placed = journal;
  placed.Folder = folder;
  // QSaveFile writes to a temporary file and replaces the journal only on commit, so an
  // interrupted write leaves the previous journal intact.
  QSaveFile file(EditJournalPath(folder));
  // Failure is logged, not thrown, so the timer-driven writer keeps running.
  if (!file.open(QIODevice::WriteOnly) || file.write(EditJournalToJson(placed)) < 0 || !file.commit())
    LogFmt(QStringLiteral("OBNOVA: nelze zapsat %s"), {file.fileName()});
}

std::optional<TEditJournal> ReadEditJournal(const QString &folder) {
  QFile file(EditJournalPath(folder));
  // A missing or unreadable file gives nothing, just like a foreign or invalid journal.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return EditJournalFromJson(file.readAll());
}

QString EditJournalDocumentName(const TEditJournal &journal) {
  // The first non-empty name among save target, proposed name and opened file wins. Only its
  // file-name part is returned.
  for (const QString &name : {journal.DocFile, journal.ProposedFile, journal.OriginFile})
    if (!name.isEmpty()) return QFileInfo(name).fileName();
  // Reached only when all three names are empty. It relies on Pages being non-empty, which
  // EditJournalFromJson guarantees for read journals.
  return QFileInfo(journal.Pages.first().SourceFile).fileName();
}

QString AdoptRecoveryFolder(const QString &folder, TEditJournal &journal) {
  const QString target = AppTempDir();
  const QDir source(folder);
  // Moves every file except the journal itself. The journal is deleted with the folder below,
  // since the caller already holds its content.
  for (const QString &name : source.entryList(QDir::Files | QDir::Hidden)) {
    if (name == QLatin1String(kEditJournalName)) continue;
    QFile::rename(source.filePath(name), target + u'/' + name);
  }
  // The folder was renamed when it was kept aside: the journal names it as it was.
  const QString from = journal.Folder.isEmpty() ? folder : journal.Folder;
  // Only paths under the old folder change; pages and pictures from elsewhere keep their paths.
  for (TPageRef &page : journal.Pages) page.SourceFile = Repointed(page.SourceFile, from, target);
  for (TPdfStampItem &stamp : journal.Lists.Stamps) stamp.ImageFile = Repointed(stamp.ImageFile, from, target);
  journal.Folder = target;
  // Deletes the recovery folder together with the journal file and anything left in it.
  QDir(folder).removeRecursively();
  // Pages are checked before stamps, so a missing page file is reported ahead of any missing
  // image.
  for (const TPageRef &page : journal.Pages)
    if (!QFileInfo::exists(page.SourceFile)) return page.SourceFile;
  for (const TPdfStampItem &stamp : journal.Lists.Stamps)
    if (!QFileInfo::exists(stamp.ImageFile)) return stamp.ImageFile;
  return QString();
}

// ---- The writer --------------------------------------------------------------------------

TEditJournalWriter::TEditJournalWriter(TState state, QObject *parent) : QObject(parent), FState(std::move(state)) {
  // Each timeout runs Flush. Nothing is written until Start runs the timer or Flush is called
  // directly.
  connect(&FTimer, &QTimer::timeout, this, &TEditJournalWriter::Flush);
}

// Can be called again with a new interval; start() restarts a running timer.
void TEditJournalWriter::Start(int intervalMs) {
  FTimer.setInterval(intervalMs);
  FTimer.start();
}

void TEditJournalWriter::Flush() {
  try {
    const QString folder = AppTempDir();
    // The callback is asked on every flush; an empty result means there is no unsaved work to
    // keep.
    std::optional<TEditJournal> state = FState();
    // Folder is set before serializing so the bytes compared with FWritten are the same bytes
    // WriteEditJournal produces for this folder.
    if (state) state->Folder = folder;
    const QByteArray json = state ? EditJournalToJson(*state) : QByteArray();
    // The temporary folder may have been emptied since the last write.
    if (json == FWritten && (!state || QFileInfo::exists(EditJournalPath(folder)))) return;
    if (state)
      WriteEditJournal(folder, *state);
    else
      QFile::remove(EditJournalPath(folder));
    // Remembered so that the next tick with identical state and an existing file skips the write.
    FWritten = json;
  } catch (const EKorvaneError &e) {
    LogError(QStringLiteral("TEditJournalWriter.Flush"), &e);
  }
}
