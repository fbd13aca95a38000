/*
 * Analyses a signed PDF in two passes: it finds where each revision ends, then checks each
 * signature's /ByteRange against the revision it ends at. The ends come from "%%EOF" markers
 * chained through the cross-reference /Prev entries. TAnalyser opens each needed prefix of the
 * file with qpdf, once and only when asked. For each signature it confirms that the gap is exactly
 * the /Contents hex string of the same signature dictionary. It then diffs every later revision
 * against the one before with TRevisionDiff, which gives each object a role, sorts the changes
 * into kinds and judges them against any earlier certification's DocMDP level. The diffs must run
 * in ascending revision order, because each one hands its roles to the next through a shared
 * TRoleState so an unchanged part is not walked again.
 */
#include "uPdfRevisions.h"

#include "uFormat.h"
#include "uLang.h"
#include "uPdfRaw.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Catalogue messages: why a byte range is not sound, and what a later
// revision changed.
constexpr int kMsgPage = msg::kPageNSizeRotation;
constexpr int kMsgAnnotation = msg::kAnnotationOnPageN;
// Also the default message of a TRole, so a changed object whose role never set a message reports
// this text.
constexpr int kMsgUnreadable = msg::kALaterRevisionOr;

// Bounds that keep hostile files from making the walks endless.
constexpr int kMaxFieldDepth = 64;
// Caps the signature fields kept per revision; CollectFields stops once it holds ten times this
// many terminal fields.
constexpr int kMaxSignatureFields = 1000;
// How many bytes before a "%%EOF" marker the number and the "startxref" keyword are looked for.
constexpr qsizetype kMaxStartxrefDistance = 64;
// How many older markers FindRevisionEnds tests for each /Prev step before it gives up.
constexpr int kMaxMarksPerRevision = 64;

// ---- revisions -------------------------------------------------------------------

struct TEofMark {
  qint64 MarkEnd = 0;    // just past "%%EOF"
  qint64 End = 0;        // just past its end-of-line
  qint64 StartXref = -1; // the number of the "startxref" line right before it
};

// The "startxref N" right before the marker at pos, or -1.
qint64 StartXrefBefore(const QByteArray &file, qsizetype pos) {
  // Scans backwards from the marker: white space, then digits, then white space, then the keyword,
  // each step limited by stop; for "startxref\n1234\n%%EOF" it reads 1234.
  qsizetype p = pos;
  const qsizetype stop = std::max<qsizetype>(0, pos - kMaxStartxrefDistance);
  while (p > stop && IsPdfWhite(file[p - 1])) --p;
  const qsizetype digitsEnd = p;
  while (p > stop && file[p - 1] >= '0' && file[p - 1] <= '9') --p;
  // With no digits there is no number, and more than 15 digits is refused so the value stays far
  // inside qint64.
  if (p == digitsEnd || digitsEnd - p > 15) return -1;
  const qint64 value = file.mid(p, digitsEnd - p).toLongLong();
  const qsizetype digitsStart = p;
  while (p > stop && IsPdfWhite(file[p - 1])) --p;
  // The number must be separated from the keyword by white space, so "startxref1234" yields -1.
  if (p == digitsStart) return -1;
  static const QByteArray keyword = "startxref";
  // The keyword must end exactly where that white space begins; a missing or different word yields
  // -1.
  if (p < keyword.size() || file.mid(p - keyword.size(), keyword.size()) != keyword) return -1;
  return value;
}

// Every "%%EOF" in file order, searched for anywhere in the bytes, keeping only those preceded by
// a usable startxref.
QList<TEofMark> EofMarks(const QByteArray &file) {
  QList<TEofMark> marks;
  static const QByteArray marker = "%%EOF";
  for (qsizetype at = file.indexOf(marker); at >= 0; at = file.indexOf(marker, at + marker.size())) {
    TEofMark mark;
    mark.MarkEnd = at + marker.size();
    mark.End = mark.MarkEnd;
    // Takes in an optional CR, then an optional LF, so End lies past "\r", "\n" or "\r\n".
    if (mark.End < file.size() && file[mark.End] == '\r') ++mark.End;
    if (mark.End < file.size() && file[mark.End] == '\n') ++mark.End;
    mark.StartXref = StartXrefBefore(file, at);
    // A startxref that points at or past its own marker cannot describe data before it, and the
    // marker is dropped.
    if (mark.StartXref >= 0 && mark.StartXref < at) marks << mark;
  }
  return marks;
}

// The dictionary text that follows offset: the trailer of a classic
// cross-reference table or the dictionary of a cross-reference stream.
QByteArray XrefDictionary(const QByteArray &file, qint64 offset) {
  // An offset outside the file yields an empty result, which makes DictValue and PrevOf find
  // nothing.
  if (offset < 0 || offset >= file.size()) return {};
  qsizetype pos = SkipSpace(file, qsizetype(offset));
  // A classic table: the trailer dictionary is taken after the first "trailer" keyword found
  // forward from the table.
  if (file.mid(pos, 4) == "xref") {
    pos = file.indexOf("trailer", pos);
    if (pos < 0) return {};
    pos = SkipSpace(file, pos + 7);
  } else {
    // Otherwise it must be a cross-reference stream: two numbers and "obj", whose object value is
    // the stream's dictionary.
    if (ReadNumber(file, pos) < 0 || ReadNumber(file, pos) < 0) return {};
    pos = SkipSpace(file, pos);
    if (file.mid(pos, 3) != "obj") return {};
    pos = SkipSpace(file, pos + 3);
  }
  if (file.mid(pos, 2) != "<<") return {};
  // The text runs from "<<" to wherever ObjectEnd says the dictionary closes.
  return file.mid(pos, ObjectEnd(file, pos) - pos);
}

// The /Prev offset of the cross-reference section at offset; -1 when there is none, it does not
// parse as a number, or it is negative.
qint64 PrevOf(const QByteArray &file, qint64 offset) {
  const QByteArray prev = DictValue(XrefDictionary(file, offset), "/Prev").trimmed();
  bool ok = false;
  const qint64 value = prev.toLongLong(&ok);
  return ok && value >= 0 ? value : -1;
}

// ---- small readers over qpdf objects --------------------------------------------

QString TextOf(QPDFObjectHandle value) {
  // Strings are decoded to UTF-8; names lose their leading slash; anything else reads as empty.
  if (value.isString()) return QString::fromStdString(value.getUTF8Value());
  if (value.isName()) return QString::fromStdString(value.getName()).mid(1);
  return {};
}

// A name value without its slash; empty when the key is missing or holds another type.
QString NameOf(QPDFObjectHandle dict, const char *key) {
  QPDFObjectHandle value = dict.getKey(key);
  return value.isName() ? QString::fromStdString(value.getName()).mid(1) : QString();
}

// Parses the first length bytes as a whole PDF. Warnings are muted, and recovery decides whether
// broken cross-reference data may be rebuilt; parse failures surface as exceptions that every
// caller catches.
std::unique_ptr<QPDF> OpenPrefix(const QByteArray &file, qint64 length, bool recovery) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->setAttemptRecovery(recovery);
  pdf->processMemoryFile("revision", file.constData(), size_t(length));
  return pdf;
}

// The field's type, inherited through /Parent.
QString FieldType(QPDFObjectHandle field) {
  // The seen set and the depth limit both stop a /Parent loop; a chain with no /FT yields an empty
  // type.
  std::set<QPDFObjGen> seen;
  for (int depth = 0; field.isDictionary() && depth < kMaxFieldDepth; ++depth) {
    if (field.hasKey("/FT")) return NameOf(field, "/FT");
    if (field.isIndirect() && !seen.insert(field.getObjGen()).second) break;
    field = field.getKey("/Parent");
  }
  return {};
}

bool IsDocTimeStamp(QPDFObjectHandle sig) {
  // Either marker is enough: the /Type name, or the RFC 3161 subfilter compared without regard to
  // case.
  return NameOf(sig, "/Type") == QLatin1String("DocTimeStamp") ||
         NameOf(sig, "/SubFilter").compare(QLatin1String("ETSI.RFC3161"), Qt::CaseInsensitive) == 0;
}

// The document's pages in order, read from the page tree as it stands (a
// node met twice counts once; nothing is repaired or copied).
std::vector<QPDFObjectHandle> PageList(QPDF &pdf) {
  // Walks an explicit stack. Kids are pushed in reverse, so they pop in order and the pages come
  // out in document order.
  std::vector<QPDFObjectHandle> pages;
  std::set<QPDFObjGen> seen;
  std::vector<std::pair<QPDFObjectHandle, int>> work{{pdf.getRoot().getKey("/Pages"), 0}};
  while (!work.empty()) {
    auto [node, depth] = work.back();
    work.pop_back();
    // Tree depth reuses the field depth bound; a node deeper than that is skipped with its
    // subtree.
    if (!node.isDictionary() || depth > kMaxFieldDepth) continue;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    QPDFObjectHandle kids = node.getKey("/Kids");
    // Any dictionary without a /Kids array counts as a page leaf, whatever its /Type says.
    if (!kids.isArray()) {
      pages.push_back(node);
      continue;
    }
    const std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
    for (auto it = items.rbegin(); it != items.rend(); ++it) work.emplace_back(*it, depth + 1);
  }
  return pages;
}

// A terminal field with its full name, the partial /T names joined by dots.
struct TFieldRef {
  QString Name;
  mutable QPDFObjectHandle Field;  // the terminal field (holds /V); qpdf reads through non-const handles
};

// Every terminal field below the AcroForm's /Fields, in document order.
void CollectFields(QPDFObjectHandle node, const QString &parentName, int depth, std::set<QPDFObjGen> &seen,
                   QList<TFieldRef> &out) {
  // Besides depth and repeats, the walk stops adding once the list passes ten times the
  // signature-field cap.
  if (!node.isDictionary() || depth > kMaxFieldDepth || out.size() > 10 * kMaxSignatureFields) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  const QString part = TextOf(node.getKey("/T"));
  // A node without /T takes its parent's name; otherwise the names are joined, so "form" and
  // "sig1" give "form.sig1".
  const QString name = part.isEmpty() ? parentName : parentName.isEmpty() ? part : parentName + u'.' + part;
  QPDFObjectHandle kids = node.getKey("/Kids");
  // Kids without /T are this field's widgets, not fields, so only a kid with /T makes this node a
  // non-terminal.
  bool hasFieldKids = false;
  if (kids.isArray())
    for (QPDFObjectHandle kid : kids.getArrayAsVector())
      if (kid.isDictionary() && kid.hasKey("/T")) hasFieldKids = true;
  if (!hasFieldKids) {
    out << TFieldRef{name, node};
    return;
  }
  for (QPDFObjectHandle kid : kids.getArrayAsVector()) CollectFields(kid, name, depth + 1, seen, out);
}

QList<TFieldRef> AllFields(QPDF &pdf) {
  // One seen set serves the whole form, so a field reached through two parents is listed once,
  // under the first path.
  QList<TFieldRef> out;
  QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  if (!fields.isArray()) return out;
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle field : fields.getArrayAsVector()) CollectFields(field, {}, 0, seen, out);
  return out;
}

// Terminal fields whose inherited /FT is Sig, in document order, at most kMaxSignatureFields of
// them.
QList<TFieldRef> SignatureFields(QPDF &pdf) {
  QList<TFieldRef> out;
  for (TFieldRef f : AllFields(pdf))
    if (FieldType(f.Field) == QLatin1String("Sig") && out.size() < kMaxSignatureFields) out << f;
  return out;
}

// ---- byte-range soundness --------------------------------------------------------

struct TSpan {
  // -1 marks a span that was never found.
  qsizetype Start = -1, End = -1;
};

// The top-level entries of the dictionary that starts at pos (after white
// space): where each value lies, by key, in the order written. False when
// the text there is not a whole dictionary.
bool DictionarySpans(const QByteArray &text, qsizetype pos, TSpan &dict,
                     std::vector<std::pair<QByteArray, TSpan>> &entries) {
  // Keys run from their slash to ObjectEnd and values from the next non-space byte; a repeated key
  // is recorded each time, for OnlyValue to detect.
  pos = SkipSpace(text, pos);
  if (text.mid(pos, 2) != "<<") return false;
  dict.Start = pos;
  for (pos += 2;;) {
    pos = SkipSpace(text, pos);
    if (pos >= text.size()) return false;
    if (text.mid(pos, 2) == ">>") {
      dict.End = pos + 2;
      return true;
    }
    if (text[pos] != '/') return false;
    const qsizetype keyEnd = ObjectEnd(text, pos);
    const qsizetype valueStart = SkipSpace(text, keyEnd);
    const qsizetype valueEnd = ObjectEnd(text, valueStart);
    // A value ObjectEnd cannot measure means the text is not a whole dictionary.
    if (valueEnd <= valueStart) return false;
    entries.emplace_back(text.mid(pos, keyEnd - pos), TSpan{valueStart, valueEnd});
    pos = valueEnd;
  }
}

// The one value of key; false when the key is absent or written twice.
bool OnlyValue(const std::vector<std::pair<QByteArray, TSpan>> &entries, const QByteArray &key, TSpan &value) {
  // Keeps the last span seen for the key, but reports success only when the key occurs exactly
  // once.
  int seen = 0;
  for (const auto &[k, span] : entries)
    if (k == key) {
      ++seen;
      value = span;
    }
  return seen == 1;
}

bool IsHexString(const QByteArray &text, TSpan span) {
  // Needs at least "<>" and allows only hex digits and PDF white space between the brackets.
  if (span.End - span.Start < 2 || text[span.Start] != '<' || text[span.End - 1] != '>') return false;
  for (qsizetype i = span.Start + 1; i < span.End - 1; ++i) {
    const char c = text[i];
    if (!IsPdfWhite(c) && !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Where the object's value begins, after its "n g obj" header; -1 when the
// header does not name that object.
qsizetype ObjectValueStart(const QByteArray &file, qint64 offset, QPDFObjGen og) {
  // Reads "obj gen obj" at offset and returns the position just past "obj" only when both numbers
  // name og.
  if (offset < 0 || offset >= file.size()) return -1;
  qsizetype pos = qsizetype(offset);
  if (ReadNumber(file, pos) != og.getObj() || ReadNumber(file, pos) != og.getGen()) return -1;
  pos = SkipSpace(file, pos);
  return file.mid(pos, 3) == "obj" ? pos + 3 : -1;
}

// The file offset of an object in a revision's cross-reference data (for a
// compressed object: of its object stream); -1 when absent.
qint64 ObjectOffset(const std::map<QPDFObjGen, QPDFXRefEntry> &xref, QPDFObjGen og, bool *compressed = nullptr) {
  // Type 1 entries give the object's own offset. Type 2 entries give the offset of their object
  // stream, looked up at generation 0, and set compressed. Any other type yields -1.
  const auto it = xref.find(og);
  if (it == xref.end()) return -1;
  if (it->second.getType() == 1) return it->second.getOffset();
  if (it->second.getType() != 2) return -1;
  if (compressed) *compressed = true;
  const auto stream = xref.find(QPDFObjGen(it->second.getObjStreamNumber(), 0));
  return stream != xref.end() && stream->second.getType() == 1 ? stream->second.getOffset() : -1;
}

// ---- the analysis ---------------------------------------------------------------------

int DocMdpOf(QPDFObjectHandle sig) {
  // 0 when no /Reference entry uses DocMDP. The first such entry decides, with /P clamped to 1 to
  // 3, and a missing or non-integer /P reads as 2.
  QPDFObjectHandle refs = sig.getKey("/Reference");
  if (!refs.isArray()) return 0;
  for (QPDFObjectHandle ref : refs.getArrayAsVector()) {
    if (!ref.isDictionary() || NameOf(ref, "/TransformMethod") != QLatin1String("DocMDP")) continue;
    QPDFObjectHandle p = ref.getKey("/TransformParams").getKey("/P");
    return p.isInteger() ? int(std::clamp<long long>(p.getIntValue(), 1, 3)) : 2;
  }
  return 0;
}

// Runs once on the latest revision and again on the signed one, so each field it fills is
// overwritten or cleared first.
void ReadSignatureValues(QPDFObjectHandle sig, TSigField &field) {
  field.SubFilter = NameOf(sig, "/SubFilter");
  field.Kind = IsDocTimeStamp(sig) ? TSigFieldKind::DocTimeStamp : TSigFieldKind::Signature;
  field.Reason = TextOf(sig.getKey("/Reason"));
  field.Location = TextOf(sig.getKey("/Location"));
  field.Time = TextOf(sig.getKey("/M"));
  field.Name = TextOf(sig.getKey("/Name"));
  field.ByteRange.clear();
  QPDFObjectHandle range = sig.getKey("/ByteRange");
  if (range.isArray())
    for (QPDFObjectHandle n : range.getArrayAsVector()) field.ByteRange << (n.isInteger() ? n.getIntValue() : -1);
  QPDFObjectHandle contents = sig.getKey("/Contents");
  if (contents.isString()) {
    const std::string bytes = contents.getStringValue();
    field.Contents = QByteArray(bytes.data(), qsizetype(bytes.size()));
  }
  // Any value other than 0 marks the signature as a certification.
  field.DocMdp = DocMdpOf(sig);
}

// What an object is to the document, as far as a later change to it matters.
struct TRole {
  // Severity, the kind's underlying value, decides which of two roles an object keeps.
  TChangeKind Kind = TChangeKind::ValidationData;
  int Page = -1;
  int Msg = kMsgUnreadable;
  QString Arg;
  bool FieldNode = false;     // a field or widget dictionary: compared key by key
  bool FormResource = false;  // /AcroForm's own entries: part of the fields' change
};

// What one comparison learnt about the newer revision, handed to the next
// one: the objects of an unchanged part keep their roles, so that a revision
// is walked only where it changed.
struct TRoleState {
  bool Valid = false;
  // Must be exactly one less than the next comparison's revision for the state to be reused.
  int Revision = -1;  // the revision whose objects the roles describe
  std::map<QPDFObjGen, TRole> Roles;
  // The new revision's pages in order; PageIndex maps each page to its index and AnnotsArrays each
  // indirect /Annots array to its page.
  std::vector<QPDFObjGen> Pages;
  std::map<QPDFObjGen, int> PageIndex, AnnotsArrays;
  // The catalogue and an indirect /AcroForm; a direct or absent form is stored as a default
  // QPDFObjGen.
  QPDFObjGen Root, Form;
};

// Run lists the signature fields of the latest revision, checks each byte range against the
// revision it ends at, and then diffs the revisions that follow, caching each diff.
class TAnalyser {
public:
  explicit TAnalyser(const QByteArray &file) : FFile(file) {}
  TSignedPdfAnalysis Run();

private:
  struct TMarkEnd {
    // A signed length anywhere from the marker's end to past its end-of-line counts as ending that
    // revision.
    qint64 WithoutEol, WithEol;
  };
  QPDF *Revision(int index);
  int RevisionEndingAt(qint64 length) const;
  void CheckRange(const TFieldRef &latest, TSigField &field);
  bool CheckSignedRevision(const TFieldRef &latest, TSigField &field, QPDF &pdf);
  const QList<TLaterChange> &ChangesOf(int revision);

  // Held by reference; every prefix qpdf opens reads these bytes, so they must outlive the
  // analyser.
  const QByteArray &FFile;
  QList<TMarkEnd> FEnds;
  std::vector<std::unique_ptr<QPDF>> FRevisions;
  // Indexed like FEnds. FTried keeps a prefix that failed to open from being parsed again, and its
  // FRevisions slot stays null.
  std::vector<bool> FTried;
  std::map<int, QList<TLaterChange>> FChanges;
  // Carried from one ChangesOf call to the next, which is why the revisions are diffed in
  // ascending order.
  TRoleState FRoleState;
};

}  // namespace

// ---- later changes ------------------------------------------------------------------

namespace {

// Relies on the order in which TChangeKind's members are declared.
int Severity(TChangeKind kind) { return int(kind); }

// Two entries name the same stored object when they share the offset, or the object stream and
// index. Entries of another type match on type alone.
bool SameEntry(const QPDFXRefEntry &a, const QPDFXRefEntry &b) {
  if (a.getType() != b.getType()) return false;
  if (a.getType() == 1) return a.getOffset() == b.getOffset();
  if (a.getType() == 2)
    return a.getObjStreamNumber() == b.getObjStreamNumber() && a.getObjStreamIndex() == b.getObjStreamIndex();
  return true;
}

// Streams are compared by dictionary text and raw, undecoded data; other values by
// unparseResolved, which writes an indirect object's value rather than its reference.
bool SameValue(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isStream() != b.isStream()) return false;
  if (a.isStream()) {
    if (a.getDict().unparse() != b.getDict().unparse()) return false;
    const std::shared_ptr<Buffer> da = a.getRawStreamData(), db = b.getRawStreamData();
    return da->getSize() == db->getSize() && std::equal(da->getBuffer(), da->getBuffer() + da->getSize(), db->getBuffer());
  }
  return a.unparseResolved() == b.unparseResolved();
}

// The keys whose values differ between two dictionaries (indirect values
// compare by reference).
QStringList ChangedKeys(QPDFObjectHandle before, QPDFObjectHandle after) {
  // Takes the union of both key sets, reading a missing key as null. A side that is not a
  // dictionary makes every key of the other count as changed.
  std::set<std::string> keys;
  if (before.isDictionary())
    for (const std::string &k : before.getKeys()) keys.insert(k);
  if (after.isDictionary())
    for (const std::string &k : after.getKeys()) keys.insert(k);
  QStringList changed;
  for (const std::string &k : keys) {
    const QPDFObjectHandle a = before.isDictionary() ? before.getKey(k) : QPDFObjectHandle::newNull();
    const QPDFObjectHandle b = after.isDictionary() ? after.getKey(k) : QPDFObjectHandle::newNull();
    QPDFObjectHandle ca = a, cb = b;
    // References unparse as "n g R", so a changed object behind a reference does not make its key
    // change here.
    if (ca.unparse() != cb.unparse()) changed << QString::fromStdString(k);
  }
  return changed;
}


// Run finds the objects this revision rewrote with new values, gives roles to the objects the
// document reaches (all of them, or only around the changes when the previous state allows), and
// reports each changed catalogue entry, page and role-bearing object.
class TRevisionDiff {
public:
  TRevisionDiff(QPDF &before, QPDF &after, int revision, TRoleState &state)
      : FOld(before), FNew(after), FRevision(revision), FState(state) {}
  QList<TLaterChange> Run();

private:
  void FindChangedObjects();
  bool NeedsFullWalk() const;
  void Visit(QPDFObjectHandle object, const TRole &role, bool force = false);
  void AssignRoles(bool full);
  void SeedForm(QPDFObjectHandle root);
  void SeedPage(int index);
  void SeedCatalogue(QPDFObjectHandle root);
  void SaveState();
  void WalkFields(QPDFObjectHandle node, const QString &parentName, int depth, std::set<QPDFObjGen> &seen);
  TRole FieldRole(QPDFObjectHandle field, const QString &name);
  void ComparePages(bool full);
  void CompareCatalogue();
  void CompareAcroForm(QPDFObjectHandle before, QPDFObjectHandle after);
  void CompareChangedObjects();
  void CompareFieldNode(QPDFObjectHandle object, const TRole &role);
  void Add(TChangeKind kind, int page, int msgId, const QString &arg, bool formResource = false);

  QPDF &FOld, &FNew;
  int FRevision;
  TRoleState &FState;
  // The new revision's page objects by index, and indirect /Annots arrays by the page that holds
  // them.
  std::map<QPDFObjGen, int> FPageIndex, FAnnotsArrays;
  // Objects that are new, or whose stored entry and value both differ from before.
  std::set<QPDFObjGen> FChanged;
  std::set<QPDFObjGen> FOldObjects;
  std::vector<QPDFObjectHandle> FOldPages, FNewPages;
  std::map<QPDFObjGen, TRole> FRoles;
  std::set<QPDFObjGen> FSignedBefore;  // signature fields that already held a signature
  std::set<QPDFObjGen> FSpecial;       // compared on their own (catalogue, pages, the form)
  QList<TLaterChange> FOut;
  // Parallel to FOut, index for index; Run drops flagged form entries when a field change
  // accompanies them.
  QList<bool> FOutFormResource;
};

// Page messages take the page as a 1-based number (index 2 prints 3). Other texts take arg when
// they contain "%s". A change with the same kind and text as one already listed is dropped, so
// both lists stay parallel.
void TRevisionDiff::Add(TChangeKind kind, int page, int msgId, const QString &arg, bool formResource) {
  TLaterChange change;
  change.Revision = FRevision;
  change.Kind = kind;
  change.Page = page;
  const bool aboutPage =
      msgId == msg::kPageContent || msgId == msg::kPageResources || msgId == kMsgPage || msgId == kMsgAnnotation;
  QString text = MsgText(msgId);
  if (aboutPage)
    text = Format(text, {page + 1});
  else if (text.contains(QLatin1String("%s")))
    text = Format(text, {arg});
  change.What = text;
  for (const TLaterChange &c : FOut)
    if (c.Kind == kind && c.What == change.What) return;
  FOut << change;
  FOutFormResource << formResource;
}

void TRevisionDiff::FindChangedObjects() {
  // Starts from the cross-reference tables, so an object whose entry did not move is not examined
  // further.
  const std::map<QPDFObjGen, QPDFXRefEntry> before = FOld.getXRefTable(), after = FNew.getXRefTable();
  for (const auto &[og, entry] : before) FOldObjects.insert(og);
  std::set<int> changedStreams;
  for (const auto &[og, entry] : after) {
    const auto it = before.find(og);
    if (it == before.end() || !SameEntry(it->second, entry)) {
      FChanged.insert(og);
      // Object numbers of changed uncompressed entries; those that are object streams make their
      // members suspects below.
      if (entry.getType() == 1) changedStreams.insert(og.getObj());
    }
  }
  // An object in a replaced object stream is new even where its entry is not.
  for (const auto &[og, entry] : after)
    if (entry.getType() == 2 && changedStreams.count(entry.getObjStreamNumber())) FChanged.insert(og);
  // An object rewritten with an equal value is not a change. New objects have no old value and
  // always stay.
  for (auto it = FChanged.begin(); it != FChanged.end();) {
    if (FOldObjects.count(*it) && SameValue(FOld.getObject(*it), FNew.getObject(*it)))
      it = FChanged.erase(it);
    else
      ++it;
  }
}

// Walks everything reachable from object, giving each indirect object the
// most severe role it is reached with. Back references (/Parent, /P) and a
// signature's reference to the catalogue are not followed.
void TRevisionDiff::Visit(QPDFObjectHandle start, const TRole &role, bool force) {
  // Only the start object keeps FieldNode; everything reached through it takes the role as
  // ordinary content.
  TRole inner = role;
  inner.FieldNode = false;
  std::vector<std::pair<QPDFObjectHandle, bool>> work{{start, true}};
  while (!work.empty()) {
    auto [object, isStart] = work.back();
    work.pop_back();
    const TRole &own = isStart ? role : inner;
    if (object.isIndirect()) {
      const QPDFObjGen og = object.getObjGen();
      const auto it = FRoles.find(og);
      // An object that already holds an equal or higher Severity is not walked again, only marked
      // as a field node if this role is one. A forced start is walked anyway.
      if (it != FRoles.end() && Severity(it->second.Kind) >= Severity(own.Kind) && !(force && isStart)) {
        it->second.FieldNode = it->second.FieldNode || own.FieldNode;
        continue;
      }
      TRole assigned = own;
      if (it != FRoles.end()) assigned.FieldNode = assigned.FieldNode || it->second.FieldNode;
      // The role is stored only when the object had none or a lower Severity, so a forced walk
      // never lowers a role.
      if (it == FRoles.end() || Severity(it->second.Kind) < Severity(own.Kind)) FRoles[og] = assigned;
      // Catalogue, pages, the form and annotation arrays take a role, but their contents are
      // walked only from their own seeding.
      if (FSpecial.count(og) && !isStart) continue;
    }
    // A stream's references live in its dictionary; its data is not read.
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
      for (QPDFObjectHandle item : object.aitems()) work.emplace_back(item, false);
    } else if (object.isDictionary()) {
      for (auto [key, value] : object.ditems())
        if (key != "/Parent" && key != "/P" && key != "/Data") work.emplace_back(value, false);
    }
  }
}

// Builds a role for a field or widget dictionary; FieldNode makes CompareFieldNode judge its
// changes key by key.
TRole FieldRoleOf(TChangeKind kind, int msgId, const QString &name) {
  TRole role;
  role.Kind = kind;
  role.Msg = msgId;
  role.Arg = name;
  role.FieldNode = true;
  return role;
}

TRole TRevisionDiff::FieldRole(QPDFObjectHandle field, const QString &name) {
  // A non-signature field's change counts as form filling; a signature field already signed before
  // counts as any other change.
  if (FieldType(field) != QLatin1String("Sig")) return FieldRoleOf(TChangeKind::FormFill, msg::kFieldValue, name);
  if (field.isIndirect() && FSignedBefore.count(field.getObjGen()))
    return FieldRoleOf(TChangeKind::Other, msg::kFieldChanged, name);
  QPDFObjectHandle sig = field.getKey("/V");
  if (sig.isDictionary() && IsDocTimeStamp(sig))
    return FieldRoleOf(TChangeKind::ValidationData, msg::kValidationData, name);
  // An empty signature field gains this role, so giving it a value counts as signing.
  return FieldRoleOf(TChangeKind::Signature, msg::kSignatureAdded, name);
}

// Unlike CollectFields, it gives a role to every node of the field tree, intermediate fields and
// widgets included.
void TRevisionDiff::WalkFields(QPDFObjectHandle node, const QString &parentName, int depth,
                               std::set<QPDFObjGen> &seen) {
  if (!node.isDictionary() || depth > kMaxFieldDepth) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  const QString part = TextOf(node.getKey("/T"));
  const QString name = part.isEmpty() ? parentName : parentName.isEmpty() ? part : parentName + u'.' + part;
  Visit(node, FieldRole(node, name));
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray())
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) WalkFields(kid, name, depth + 1, seen);
}

void TRevisionDiff::SeedForm(QPDFObjectHandle root) {
  // Signature fields that already held a signature before this revision.
  for (TFieldRef f : SignatureFields(FOld)) {
    if (!f.Field.isIndirect() || !f.Field.getKey("/V").isDictionary()) continue;
    FSignedBefore.insert(f.Field.getObjGen());
    QPDFObjectHandle kids = f.Field.getKey("/Kids");
    if (kids.isArray())
      for (QPDFObjectHandle kid : kids.getArrayAsVector())
        if (kid.isIndirect()) FSignedBefore.insert(kid.getObjGen());
  }

  TRole validation;
  validation.Kind = TChangeKind::ValidationData;
  validation.Msg = msg::kValidationData;
  // Everything the /DSS reaches is validation data, unless a field or page role of higher Severity
  // claims it too.
  Visit(root.getKey("/DSS"), validation);

  QPDFObjectHandle form = root.getKey("/AcroForm");
  std::set<QPDFObjGen> seenFields;
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (fields.isArray())
    for (QPDFObjectHandle field : fields.getArrayAsVector()) WalkFields(field, {}, 0, seenFields);
  // The form's own entries: those among /DR, /DA, /SigFlags, /NeedAppearances, /Q and /CO are form
  // data and flagged as form resources; the rest count as other changes.
  if (form.isDictionary())
    for (const std::string &key : form.getKeys()) {
      if (key == "/Fields") continue;
      TRole entry;
      const bool formData = key == "/DR" || key == "/DA" || key == "/SigFlags" || key == "/NeedAppearances" ||
                            key == "/Q" || key == "/CO";
      entry.Kind = formData ? TChangeKind::FormFill : TChangeKind::Other;
      entry.FormResource = formData;
      entry.Msg = msg::kCatalogueEntry;
      entry.Arg = QStringLiteral("/AcroForm ") + QString::fromStdString(key);
      Visit(form.getKey(key), entry);
    }
}

// The page itself takes its index and the page message. Its annotations take their own roles, and
// its other entries take a message chosen by key.
void TRevisionDiff::SeedPage(int i) {
  QPDFObjectHandle page = FNewPages[size_t(i)];
  TRole pageRole;
  pageRole.Kind = TChangeKind::Other;
  pageRole.Page = i;
  pageRole.Msg = kMsgPage;
  // Written directly, so a page always carries this role even when it held another.
  FRoles[page.getObjGen()] = pageRole;
  for (auto [key, value] : page.ditems()) {
    if (key == "/Parent") continue;
    if (key == "/Annots") {
      QPDFObjectHandle annots = value;
      if (annots.isIndirect()) {
        // An indirect annotation array is compared through its page, so it is kept special and
        // mapped to the page index.
        FSpecial.insert(annots.getObjGen());
        FAnnotsArrays[annots.getObjGen()] = i;
      }
      if (!annots.isArray()) continue;
      for (QPDFObjectHandle annot : annots.aitems()) {
        if (!annot.isDictionary()) continue;
        TRole role;
        if (NameOf(annot, "/Subtype") == QLatin1String("Widget")) {
          // A widget merged with its field carries /FT or /T itself; otherwise its /Parent is the
          // field.
          QPDFObjectHandle field = annot.hasKey("/FT") || annot.hasKey("/T") ? annot : annot.getKey("/Parent");
          role = FieldRole(field.isDictionary() ? field : annot, TextOf(field.getKey("/T")));
        } else {
          role.Kind = TChangeKind::Annotation;
          role.Msg = kMsgAnnotation;
        }
        role.Page = i;
        Visit(annot, role);
      }
      continue;
    }
    // The role is copied by Visit, so changing the message key by key does not affect roles
    // already given.
    pageRole.Msg = key == "/Contents" ? msg::kPageContent : key == "/Resources" ? msg::kPageResources : kMsgPage;
    Visit(value, pageRole);
  }
}

// Everything else the catalogue reaches, page-tree nodes included.
void TRevisionDiff::SeedCatalogue(QPDFObjectHandle root) {
  // /Metadata is skipped, so objects reached only through it get no role and their changes are
  // never reported.
  for (const std::string &key : root.getKeys()) {
    if (key == "/DSS" || key == "/AcroForm" || key == "/Metadata") continue;
    TRole entry;
    entry.Kind = TChangeKind::Other;
    // Page-tree nodes take the page-tree message, which NeedsFullWalk looks for among the changed
    // objects.
    entry.Msg = key == "/Pages" ? msg::kPageTree : msg::kCatalogueEntry;
    entry.Arg = QString::fromStdString(key);
    Visit(root.getKey(key), entry);
  }
}

// With full it seeds every page and the catalogue. Otherwise it reuses the roles already loaded
// from the state and reseeds only changed pages, a changed catalogue and the objects around each
// change.
void TRevisionDiff::AssignRoles(bool full) {
  QPDFObjectHandle root = FNew.getRoot();
  // The catalogue, an indirect form and each page are compared on their own and kept out of other
  // walks.
  FSpecial.insert(root.getObjGen());
  QPDFObjectHandle form = root.getKey("/AcroForm");
  if (form.isIndirect()) FSpecial.insert(form.getObjGen());
  for (int i = 0; i < int(FNewPages.size()); ++i) {
    FSpecial.insert(FNewPages[size_t(i)].getObjGen());
    FPageIndex[FNewPages[size_t(i)].getObjGen()] = i;
  }
  if (!full) {
    for (const auto &[og, page] : FState.AnnotsArrays) {
      FSpecial.insert(og);
      FAnnotsArrays[og] = page;
    }
  }
  // The fields are few and their roles depend on which were signed before:
  // they are walked every time.
  SeedForm(root);
  if (full) {
    for (int i = 0; i < int(FNewPages.size()); ++i) SeedPage(i);
    SeedCatalogue(root);
    return;
  }
  std::set<int> pages;
  // A page is reseeded when its own object or its indirect annotation array changed.
  for (const QPDFObjGen &og : FChanged) {
    if (FPageIndex.count(og)) pages.insert(FPageIndex[og]);
    if (FAnnotsArrays.count(og)) pages.insert(FAnnotsArrays[og]);
  }
  for (int i : pages) SeedPage(i);
  if (FChanged.count(root.getObjGen())) SeedCatalogue(root);
  // A changed object keeps the role it had; what it newly refers to takes it on.
  for (const QPDFObjGen &og : FChanged) {
    if (FSpecial.count(og)) continue;
    const auto it = FRoles.find(og);
    // Forced, so a changed object is walked again and what it now refers to takes on its role. The
    // role is passed as a copy because Visit may overwrite the map entry it came from.
    if (it != FRoles.end()) Visit(FNew.getObject(og), TRole(it->second), true);
  }
}

// Moves the roles into the shared state, leaving FRoles empty; it runs after all comparisons.
void TRevisionDiff::SaveState() {
  FState.Valid = true;
  FState.Revision = FRevision;
  FState.Roles = std::move(FRoles);
  FState.Pages.clear();
  for (const QPDFObjectHandle &page : FNewPages) FState.Pages.push_back(page.getObjGen());
  FState.PageIndex = FPageIndex;
  FState.AnnotsArrays = FAnnotsArrays;
  FState.Root = FNew.getRoot().getObjGen();
  QPDFObjectHandle form = FNew.getRoot().getKey("/AcroForm");
  FState.Form = form.isIndirect() ? form.getObjGen() : QPDFObjGen();
}

// The page tree or the catalogue's place changed, or nothing is known yet:
// the whole document is walked.
bool TRevisionDiff::NeedsFullWalk() const {
  // Without a state that describes the revision just before, nothing can be reused.
  if (!FState.Valid || FState.Revision != FRevision - 1) return true;
  QPDFObjectHandle root = FNew.getRoot();
  // A catalogue replaced on either side, or a form that moved, invalidates the stored roles.
  if (root.getObjGen() != FState.Root || FOld.getRoot().getObjGen() != FState.Root) return true;
  QPDFObjectHandle form = root.getKey("/AcroForm");
  if ((form.isIndirect() ? form.getObjGen() : QPDFObjGen()) != FState.Form) return true;
  // The /Pages entry compared as text: a new tree root means the stored page list no longer holds.
  if (root.getKey("/Pages").unparse() != FOld.getRoot().getKey("/Pages").unparse()) return true;
  for (const QPDFObjGen &og : FChanged) {
    const auto it = FState.Roles.find(og);
    // A changed page-tree node may reorder pages, so the page list must be read again.
    if (it != FState.Roles.end() && it->second.Msg == msg::kPageTree) return true;
  }
  return false;
}

// Reports each changed form key. A removed field is reported by its /T name as another change, and
// the other keys are sorted as in SeedForm.
void TRevisionDiff::CompareAcroForm(QPDFObjectHandle before, QPDFObjectHandle after) {
  for (const QString &key : ChangedKeys(before, after)) {
    if (key == QLatin1String("/Fields")) {
      // A field taken out of the form; added fields are judged by their own role.
      std::set<QPDFObjGen> now;
      QPDFObjectHandle fields = after.getKey("/Fields");
      if (fields.isArray())
        for (QPDFObjectHandle f : fields.getArrayAsVector()) now.insert(f.getObjGen());
      QPDFObjectHandle old = before.getKey("/Fields");
      if (old.isArray())
        for (QPDFObjectHandle f : old.getArrayAsVector())
          if (!now.count(f.getObjGen())) Add(TChangeKind::Other, -1, msg::kFieldChanged, TextOf(f.getKey("/T")));
      continue;
    }
    const bool formData = key == QLatin1String("/DR") || key == QLatin1String("/DA") ||
                          key == QLatin1String("/SigFlags") || key == QLatin1String("/NeedAppearances") ||
                          key == QLatin1String("/Q") || key == QLatin1String("/CO");
    Add(formData ? TChangeKind::FormFill : TChangeKind::Other, -1, msg::kCatalogueEntry,
        QStringLiteral("/AcroForm ") + key, formData);
  }
}

// Reports a catalogue that is a new object or whose own value changed, key by key. An unchanged
// catalogue can still have an indirect form that changed.
void TRevisionDiff::CompareCatalogue() {
  QPDFObjectHandle before = FOld.getRoot(), after = FNew.getRoot();
  if (before.getObjGen() == after.getObjGen() && !FChanged.count(after.getObjGen())) {
    QPDFObjectHandle form = after.getKey("/AcroForm");
    if (form.isIndirect() && FChanged.count(form.getObjGen())) CompareAcroForm(before.getKey("/AcroForm"), form);
    return;
  }
  for (const QString &key : ChangedKeys(before, after)) {
    // A new or changed /DSS or /Extensions is validation data; /AcroForm is compared below, on its
    // own.
    if (key == QLatin1String("/DSS") || key == QLatin1String("/Extensions"))
      Add(TChangeKind::ValidationData, -1, msg::kValidationData, {});
    else if (key == QLatin1String("/Metadata"))
      continue;  // descriptive data, not content
    else if (key == QLatin1String("/Pages"))
      Add(TChangeKind::Other, -1, msg::kPageTree, {});
    else if (key != QLatin1String("/AcroForm"))
      Add(TChangeKind::Other, -1, msg::kCatalogueEntry, key);
  }
  QPDFObjectHandle oldForm = before.getKey("/AcroForm"), newForm = after.getKey("/AcroForm");
  // The form is compared when the catalogue's reference or direct value differs, or when the
  // indirect form object itself changed.
  if (oldForm.unparse() != newForm.unparse() || (newForm.isIndirect() && FChanged.count(newForm.getObjGen())))
    CompareAcroForm(oldForm, newForm);
}

// A change in page count is reported once as a page-tree change. Pages in the same places are then
// compared one by one.
void TRevisionDiff::ComparePages(bool full) {
  const std::vector<QPDFObjectHandle> &before = FOldPages, &after = FNewPages;
  if (before.size() != after.size()) Add(TChangeKind::Other, -1, msg::kPageTree, {});
  std::set<QPDFObjGen> oldPages;
  for (const QPDFObjectHandle &page : before) oldPages.insert(page.getObjGen());
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    QPDFObjectHandle page = after[i], old = before[i];
    const int index = int(i);
    // In an incremental pass, a page whose object did not change is examined only when its
    // annotation array changed.
    if (!full && !FChanged.count(page.getObjGen())) {
      // Only a page or its annotation list that changed can differ.
      bool annotsChanged = false;
      for (const auto &[og, p] : FAnnotsArrays)
        if (p == index && FChanged.count(og)) annotsChanged = true;
      if (!annotsChanged) continue;
    }
    // A different object at the same index: an old page moved here is a page-tree change, while a
    // page new to the document is a change of that page.
    if (page.getObjGen() != old.getObjGen()) {
      // A page moved to another place, or a page put in the place of one.
      if (oldPages.count(page.getObjGen()))
        Add(TChangeKind::Other, -1, msg::kPageTree, {});
      else
        Add(TChangeKind::Other, index, kMsgPage, {});
      continue;
    }
    QPDFObjectHandle annots = page.getKey("/Annots");
    const bool annotsChanged = annots.isIndirect() && FChanged.count(annots.getObjGen());
    // Only a changed page or annotation array can give key differences or removed annotations.
    if (!FChanged.count(page.getObjGen()) && !annotsChanged) continue;
    // /Annots is left out because its effects are judged per annotation.
    for (const QString &key : ChangedKeys(old, page)) {
      if (key == QLatin1String("/Annots")) continue;
      Add(TChangeKind::Other, index,
          key == QLatin1String("/Contents")    ? msg::kPageContent
          : key == QLatin1String("/Resources") ? msg::kPageResources
                                               : kMsgPage,
          {});
    }
    // Annotations taken off the page; new ones are judged by their own role.
    std::set<QPDFObjGen> now;
    std::set<std::string> nowDirect;
    if (annots.isArray())
      for (QPDFObjectHandle a : annots.getArrayAsVector()) {
        if (a.isIndirect())
          now.insert(a.getObjGen());
        else
          nowDirect.insert(a.unparse());
      }
    QPDFObjectHandle oldAnnots = old.getKey("/Annots");
    if (oldAnnots.isArray())
      for (QPDFObjectHandle a : oldAnnots.getArrayAsVector()) {
        const bool gone = a.isIndirect() ? !now.count(a.getObjGen()) : !nowDirect.count(a.unparse());
        if (!gone) continue;
        // Removing a widget changes a form field; removing any other annotation is an annotation
        // change.
        if (NameOf(a, "/Subtype") == QLatin1String("Widget"))
          Add(TChangeKind::Other, index, msg::kFieldChanged, TextOf(a.getKey("/T")));
        else
          Add(TChangeKind::Annotation, index, kMsgAnnotation, {});
      }
    // A direct annotation has no object to carry a role, so it is reported here when the page had
    // no annotation array before.
    if (annots.isArray())
      for (QPDFObjectHandle a : annots.getArrayAsVector())
        if (!a.isIndirect() && a.isDictionary() && !oldAnnots.isArray())
          Add(TChangeKind::Annotation, index, kMsgAnnotation, {});
  }
}

// A field or widget changed where it stood before: filling it in (or signing
// an empty signature field) touches only its value and its look.
void TRevisionDiff::CompareFieldNode(QPDFObjectHandle object, const TRole &role) {
  // Applies when the object did not exist in the older revision.
  if (!FOldObjects.count(object.getObjGen())) {
    // A new signature field is signing; a new form field or widget is not filling.
    if (role.Kind == TChangeKind::FormFill)
      Add(TChangeKind::Other, role.Page, msg::kFieldChanged, role.Arg);
    else
      Add(role.Kind, role.Page, role.Msg, role.Arg);
    return;
  }
  QPDFObjectHandle old = FOld.getObject(object.getObjGen());
  bool onlyValue = true;
  for (const QString &key : ChangedKeys(old, object))
    if (key != QLatin1String("/V") && key != QLatin1String("/AP") && key != QLatin1String("/AS")) onlyValue = false;
  // Replacing a value in a field that already held a signature is not signing.
  if (role.Kind == TChangeKind::Signature && old.getKey("/V").isDictionary()) onlyValue = false;
  if (onlyValue)
    Add(role.Kind, role.Page, role.Msg, role.Arg);
  else
    Add(TChangeKind::Other, role.Page, msg::kFieldChanged, role.Arg);
}

// Changed objects without a role are not reached from the document and are not reported. Special
// objects were compared earlier.
void TRevisionDiff::CompareChangedObjects() {
  for (const QPDFObjGen &og : FChanged) {
    if (FSpecial.count(og)) continue;
    const auto it = FRoles.find(og);
    if (it == FRoles.end()) continue;  // nothing shows it
    const TRole &role = it->second;
    QPDFObjectHandle object = FNew.getObject(og);
    // Only field and widget dictionaries with a kind other than Other are judged key by key; other
    // objects report their role as it stands.
    if (role.FieldNode && role.Kind != TChangeKind::Other && object.isDictionary())
      CompareFieldNode(object, role);
    else
      Add(role.Kind, role.Page, role.Msg, role.Arg, role.FormResource);
  }
}

QList<TLaterChange> TRevisionDiff::Run() {
  FindChangedObjects();
  // A changed /Encrypt entry in the trailer counts as another change, whatever else happened.
  QPDFObjectHandle encrypt = FNew.getTrailer().getKey("/Encrypt");
  if (encrypt.unparse() != FOld.getTrailer().getKey("/Encrypt").unparse())
    Add(TChangeKind::Other, -1, msg::kCatalogueEntry, QStringLiteral("/Encrypt"));
  if (FChanged.empty() && FOld.getRoot().getObjGen() == FNew.getRoot().getObjGen()) {
    // Nothing was rewritten, so the state is advanced to this revision, keeping it usable for the
    // next one.
    if (FState.Valid && FState.Revision == FRevision - 1) FState.Revision = FRevision;
    return FOut;
  }
  bool full = NeedsFullWalk();
  if (!full) {
    // The previous roles and page list are taken over; the state is emptied until SaveState
    // refills it.
    FRoles = std::move(FState.Roles);
    for (const QPDFObjGen &og : FState.Pages) {
      FOldPages.push_back(FOld.getObject(og));
      FNewPages.push_back(FNew.getObject(og));
    }
  }
  // Left invalid until SaveState, so an exception before then makes the next revision walk
  // everything.
  FState.Valid = false;
  if (!full) {
    AssignRoles(false);
    // A new object that nothing changed refers to may fill a reference an
    // unchanged object made to nothing before: only the whole walk can tell.
    for (const QPDFObjGen &og : FChanged)
      if (!FOldObjects.count(og) && !FRoles.count(og)) full = true;
  }
  if (full) {
    // Clears everything the incremental attempt built before walking all of both revisions.
    FRoles.clear();
    FSpecial.clear();
    FPageIndex.clear();
    FAnnotsArrays.clear();
    FSignedBefore.clear();
    FOldPages = PageList(FOld);
    FNewPages = PageList(FNew);
    AssignRoles(true);
  }
  // Catalogue, pages and other objects are compared in this order, and Add drops later duplicates
  // of earlier reports.
  CompareCatalogue();
  ComparePages(full);
  CompareChangedObjects();
  SaveState();
  // The form's own entries change with the fields they serve; alone they
  // count as form data.
  bool fieldsChanged = false;
  // Any report that is not a form resource and not of kind Other or Annotation makes this a fields
  // change. For example, signing adds a signature and sets /SigFlags, and only the signature is
  // kept.
  for (int i = 0; i < FOut.size(); ++i)
    if (!FOutFormResource[i] && FOut[i].Kind != TChangeKind::Other && FOut[i].Kind != TChangeKind::Annotation)
      fieldsChanged = true;
  QList<TLaterChange> out;
  for (int i = 0; i < FOut.size(); ++i)
    if (!(FOutFormResource[i] && fieldsChanged)) out << FOut[i];
  return out;
}

}  // namespace

// ---- the analysis ---------------------------------------------------------------------------

namespace {

// Opens the prefix up to the revision's end, end-of-line included, without recovery. A revision
// that fails to open stays null.
QPDF *TAnalyser::Revision(int index) {
  if (index < 0 || index >= FEnds.size()) return nullptr;
  if (!FTried[size_t(index)]) {
    FTried[size_t(index)] = true;
    try {
      FRevisions[size_t(index)] = OpenPrefix(FFile, FEnds[index].WithEol, false);
    } catch (const std::exception &) {
      FRevisions[size_t(index)].reset();
    }
  }
  return FRevisions[size_t(index)].get();
}

// Example: a marker ending at 1000 followed by "\r\n" accepts a signed length of 1000, 1001 or
// 1002.
int TAnalyser::RevisionEndingAt(qint64 length) const {
  for (int i = 0; i < FEnds.size(); ++i)
    if (length >= FEnds[i].WithoutEol && length <= FEnds[i].WithEol) return i;
  return -1;
}

// Marks the range as unsound with the catalogue text given.
void SetProblem(TSigField &field, int msgId) {
  field.RangeSound = false;
  field.RangeProblem = MsgText(msgId);
}

// Checks the signed prefix itself: the field must be the same object with the same signature
// dictionary, and the dictionary must lie in the first signed range. Its one /Contents hex string
// must span exactly the gap.
bool TAnalyser::CheckSignedRevision(const TFieldRef &latest, TSigField &field, QPDF &pdf) {
  const QList<qint64> &r = field.ByteRange;
  // The same field in the signed version, holding the same signature dictionary.
  const QPDFObjectHandle latestSig = latest.Field.getKey("/V");
  QPDFObjectHandle signedField, signedSig;
  // The field is matched by object id. Its name in the signed version replaces the latest one.
  for (TFieldRef f : SignatureFields(pdf)) {
    if (f.Field.getObjGen() != latest.Field.getObjGen()) continue;
    signedField = f.Field;
    signedSig = f.Field.getKey("/V");
    field.FieldName = f.Name;
  }
  // The signature dictionary must already be this field's value when it was signed.
  if (!signedSig.isDictionary() || signedSig.getObjGen() != latestSig.getObjGen()) {
    SetProblem(field, msg::kRangeOutside);
    return false;
  }
  const QList<qint64> latestRange = field.ByteRange;
  // The values are reread from the signed version. A /ByteRange that differs from the latest one
  // means the range does not end at this revision's data.
  ReadSignatureValues(signedSig, field);
  if (field.ByteRange != latestRange) {
    SetProblem(field, msg::kRangeEnd);
    return false;
  }
  // Parse the dictionary where the signed version's cross-reference data puts it.
  const std::map<QPDFObjGen, QPDFXRefEntry> xref = pdf.getXRefTable();
  // A signature dictionary written inside its field is located through the field's object.
  const bool direct = !signedSig.isIndirect();
  const QPDFObjGen holder = direct ? signedField.getObjGen() : signedSig.getObjGen();
  bool compressed = false;
  const qint64 offset = ObjectOffset(xref, holder, &compressed);
  const qint64 fieldOffset = ObjectOffset(xref, signedField.getObjGen());
  // The field must lie in the signed bytes, in front of the gap or after it.
  const bool fieldInside = fieldOffset >= 0 && (fieldOffset < r[1] || fieldOffset >= r[2]);
  // The dictionary must be stored uncompressed and begin before the gap, so its text can be read
  // from the file.
  if (compressed || offset < 0 || offset >= r[1] || !fieldInside) {
    SetProblem(field, msg::kRangeOutside);
    return false;
  }
  // A view of the signed prefix only, so no scan below can reach later bytes.
  const QByteArray signedBytes = QByteArray::fromRawData(FFile.constData(), qsizetype(field.SignedLength));
  qsizetype start = ObjectValueStart(signedBytes, offset, holder);
  TSpan dict, contents, ignored;
  std::vector<std::pair<QByteArray, TSpan>> entries;
  if (start >= 0 && direct) {
    // The signature dictionary written inside its field's dictionary.
    TSpan value;
    // For a direct dictionary, the field's single /V value gives the dictionary's position. A
    // missing or repeated /V fails the check.
    if (!DictionarySpans(signedBytes, start, dict, entries) || !OnlyValue(entries, "/V", value)) start = -1;
    else start = value.Start;
    entries.clear();
  }
  // A single /Contents is required. A /ByteRange written twice fails, while one found once, or not
  // found by this scan, passes.
  if (start < 0 || !DictionarySpans(signedBytes, start, dict, entries) || !OnlyValue(entries, "/Contents", contents) ||
      (!OnlyValue(entries, "/ByteRange", ignored) && ignored.Start >= 0)) {
    SetProblem(field, msg::kRangeOutside);
    return false;
  }
  // The gap must be exactly the hex string, from its "<" at r[1] to just past its ">" at r[2]. For
  // [0 840 17224 1200] the string spans 840 to 17224.
  if (contents.Start != r[1] || contents.End != r[2] || !IsHexString(signedBytes, contents)) {
    SetProblem(field, msg::kRangeGap);
    return false;
  }
  // The signature value is taken from the signed bytes themselves, replacing what qpdf read from
  // the latest revision.
  field.Contents = QByteArray::fromHex(signedBytes.mid(contents.Start + 1, contents.End - contents.Start - 2));
  field.RangeSound = true;
  field.RangeProblem.clear();
  return true;
}

void TAnalyser::CheckRange(const TFieldRef &latest, TSigField &field) {
  const QList<qint64> &r = field.ByteRange;
  // The shape needs four numbers, the first 0, a gap of at least one byte, and an end inside the
  // file.
  if (r.size() != 4 || r[0] != 0 || r[1] <= 0 || r[2] <= r[1] || r[3] < 0 || r[2] + r[3] > FFile.size()) {
    SetProblem(field, msg::kRangeForm);
    return;
  }
  // For [0 840 17224 1200] the signed length is 18424, and it must end one of the revisions.
  field.SignedLength = r[2] + r[3];
  const int revision = RevisionEndingAt(field.SignedLength);
  if (revision < 0) {
    SetProblem(field, msg::kRangeEnd);
    return;
  }
  std::unique_ptr<QPDF> pdf;
  try {
    // The signed prefix is parsed without recovery, so damaged cross-reference data there makes
    // the signed part unreadable.
    pdf = OpenPrefix(FFile, field.SignedLength, false);
    if (!CheckSignedRevision(latest, field, *pdf)) return;
  } catch (const std::exception &) {
    SetProblem(field, msg::kSignedUnreadable);
    return;
  }
  // Set only once the range is sound; a field without a revision counts as one whose changes are
  // not permitted.
  field.Revision = revision;
}

// Cached per revision, a failure included. A revision or its predecessor that cannot be opened, or
// a diff that throws, yields one unreadable change.
const QList<TLaterChange> &TAnalyser::ChangesOf(int revision) {
  auto it = FChanges.find(revision);
  if (it != FChanges.end()) return it->second;
  QList<TLaterChange> changes;
  QPDF *before = Revision(revision - 1), *after = Revision(revision);
  TLaterChange unreadable;
  unreadable.Revision = revision;
  unreadable.What = MsgText(kMsgUnreadable);
  if (!before || !after) {
    changes << unreadable;
  } else {
    try {
      changes = TRevisionDiff(*before, *after, revision, FRoleState).Run();
    } catch (const std::exception &) {
      changes = {unreadable};
    }
  }
  // Keeps the result in the map and returns a reference to that stored entry.
  return FChanges[revision] = changes;
}

TSignedPdfAnalysis TAnalyser::Run() {
  TSignedPdfAnalysis result;
  // Only markers whose end lies on the /Prev chain become revisions; other markers are ignored.
  result.RevisionEnds = FindRevisionEnds(FFile);
  for (const TEofMark &mark : EofMarks(FFile))
    if (result.RevisionEnds.contains(mark.End)) FEnds << TMarkEnd{mark.MarkEnd, mark.End};
  FRevisions.resize(size_t(FEnds.size()));
  FTried.assign(size_t(FEnds.size()), false);

  std::unique_ptr<QPDF> latest;
  try {
    // The latest version is opened with recovery; if even that fails, the analysis is empty.
    latest = OpenPrefix(FFile, FFile.size(), true);
  } catch (const std::exception &) {
    return result;
  }
  // Every signature field is listed, signed or not; only signed ones have their range checked.
  const QList<TFieldRef> fields = SignatureFields(*latest);
  for (TFieldRef ref : fields) {
    TSigField field;
    field.FieldName = ref.Name;
    QPDFObjectHandle sig = ref.Field.getKey("/V");
    field.Signed = sig.isDictionary();
    if (field.Signed) {
      ReadSignatureValues(sig, field);
      try {
        CheckRange(ref, field);
      } catch (const std::exception &) {
        SetProblem(field, msg::kSignedUnreadable);
      }
    }
    result.Fields << field;
  }

  // Data after the last revision that a reader could still take for part of the file.
  // It counts as one more revision, which nothing can read.
  bool trailingData = false;
  // Any byte other than white space after the last revision's end counts as trailing data.
  if (!FEnds.isEmpty())
    for (qsizetype i = FEnds.last().WithEol; i < FFile.size() && !trailingData; ++i)
      if (!IsPdfWhite(FFile[i])) trailingData = true;
  if (trailingData) result.RevisionEnds << FFile.size();

  // The document's certification governs every revision after it.
  const auto docMdpBefore = [&result](int revision) {
    // The strictest level, meaning the lowest /P, among sound certifications made in earlier
    // revisions; 0 when there is none.
    int p = 0;
    for (const TSigField &f : result.Fields)
      if (f.RangeSound && f.DocMdp > 0 && f.Revision >= 0 && f.Revision < revision)
        p = p == 0 ? f.DocMdp : std::min(p, f.DocMdp);
    return p;
  };
  // Revision after revision, so that each comparison builds on the one before.
  int first = int(FEnds.size());
  for (const TSigField &field : result.Fields)
    if (field.Signed && field.Revision >= 0) first = std::min(first, field.Revision + 1);
  for (int k = first; k < FEnds.size(); ++k) ChangesOf(k);
  for (TSigField &field : result.Fields) {
    if (!field.Signed) continue;
    if (field.Revision < 0) {
      field.ChangesPermitted = false;
      continue;
    }
    // A field collects every change after its own revision, the cached diffs shared between
    // fields.
    for (int k = field.Revision + 1; k < FEnds.size(); ++k) field.LaterChanges += ChangesOf(k);
    if (trailingData) {
      TLaterChange change;
      // The trailing data's revision is the extra end appended above.
      change.Revision = int(result.RevisionEnds.size()) - 1;
      change.What = MsgText(kMsgUnreadable);
      field.LaterChanges << change;
    }
    field.CoversDocument = true;
    field.ChangesPermitted = true;
    for (const TLaterChange &change : field.LaterChanges) {
      if (change.Kind != TChangeKind::ValidationData && change.Kind != TChangeKind::Signature)
        field.CoversDocument = false;
      // Each change is judged by the certification in force before the revision that made it.
      if (!ChangePermitted(change.Kind, docMdpBefore(change.Revision))) field.ChangesPermitted = false;
    }
  }
  return result;
}

}  // namespace

// Starts at the last marker and follows /Prev back through the cross-reference data. Each step
// prepends the end of the older revision, and the chain stops at the first step that cannot be
// matched.
QList<qint64> FindRevisionEnds(const QByteArray &file) {
  const QList<TEofMark> marks = EofMarks(file);
  if (marks.isEmpty()) return {};
  QList<qint64> ends{marks.last().End};
  int current = int(marks.size()) - 1;
  qint64 xref = marks.last().StartXref;
  // Each revision's cross-reference data points back to the one before; the
  // revision before ends at the last marker ahead of the newer data whose own
  // cross-reference data is the one pointed to (or, in a linearized file, leads to it).
  for (int guard = 0; guard < marks.size(); ++guard) {
    const qint64 prev = PrevOf(file, xref);
    if (prev < 0) break;
    int found = -1, tried = 0;
    for (int j = current - 1; j >= 0 && found < 0 && tried < kMaxMarksPerRevision; --j) {
      const TEofMark &m = marks[j];
      // Markers are scanned backwards; once a marker ends before the older data begins, no earlier
      // one can belong.
      if (prev >= m.MarkEnd) break;  // the marks further back end before the older data
      // A marker past the newer cross-reference data cannot close the revision before it.
      if (m.End > xref) continue;
      ++tried;
      // Example: the last marker's startxref is 4800 and that section's /Prev is 2000; an earlier
      // marker whose startxref is 2000, or whose section points back to 2000, closes the previous
      // revision.
      if (m.StartXref == prev || PrevOf(file, m.StartXref) == prev) found = j;
    }
    if (found < 0) break;
    ends.prepend(marks[found].End);
    current = found;
    xref = prev;
  }
  return ends;
}

// docMdp 0 means no certification. Level 1 forbids all but validation data, level 2 also allows
// filling and signing, and level 3 allows annotations too.
bool ChangePermitted(TChangeKind kind, int docMdp) {
  switch (kind) {
    case TChangeKind::ValidationData: return true;
    case TChangeKind::Signature:
    case TChangeKind::FormFill: return docMdp != 1;
    case TChangeKind::Annotation: return docMdp == 0 || docMdp == 3;
    case TChangeKind::Other: return false;
  }
  return false;
}

// Any exception not already caught inside yields an empty analysis.
TSignedPdfAnalysis AnalyseSignedPdf(const QByteArray &file) {
  try {
    return TAnalyser(file).Run();
  } catch (...) {
    return {};
  }
}
