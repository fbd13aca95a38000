#include "uPdfStructure.h"
#include "uPdfiumEngine.h"

#include "uLog.h"
#include "uPdfRaw.h"
#include "uPdfium.h"
#include "uWorkBudget.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A page tree deeper than this is taken as a loop of /Parent references.
constexpr int kMaxTreeDepth = 256;

// The document read by qpdf from bytes that outlive it. Warnings about
// damage qpdf works around are not printed: the engine judges the file.
std::unique_ptr<QPDF> ReadDocument(const QByteArray &pdf) {
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  doc->processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
  return doc;
}

// The whole document as qpdf writes it, stream data copied as it is.
QByteArray WrittenDocument(QPDF &doc) {
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// ---- Who shares which resource dictionary ---------------------------------------

// The node that carries the page's /Resources entry: the page itself or the
// node of the page tree it inherits them from; null when there is none.
QPDFObjectHandle ResourceCarrier(QPDFObjectHandle node) {
  for (int depth = 0; depth < kMaxTreeDepth && node.isDictionary(); ++depth) {
    if (node.hasKey("/Resources")) return node;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// For each dictionary that could be shared, the pages and form XObjects that
// draw with it. A resource dictionary is known by its own object when it is
// indirect, else by the indirect object it is written in.
class TResourceUsers {
public:
  // Notes the resources of every page and of the form XObjects they name.
  explicit TResourceUsers(const std::vector<QPDFObjectHandle> &pages) {
    for (const QPDFObjectHandle &page : pages) {
      QPDFObjectHandle carrier = ResourceCarrier(page);
      if (!carrier.isNull()) NoteResources(carrier, page.getObjGen());
    }
  }

  // Whether the dictionary known as id serves more than one user.
  bool Shared(QPDFObjGen id) const {
    const auto found = FUsers.find(id);
    return found != FUsers.end() && found->second.size() > 1;
  }

  static QPDFObjGen IdOf(QPDFObjectHandle value, QPDFObjectHandle carrier) {
    return value.isIndirect() ? value.getObjGen() : carrier.getObjGen();
  }

private:
  void NoteResources(QPDFObjectHandle carrier, QPDFObjGen user) {
    QPDFObjectHandle resources = carrier.getKey("/Resources");
    if (!resources.isDictionary()) return;
    FUsers[IdOf(resources, carrier)].insert(user);
    for (auto item : resources.ditems()) {
      if (item.second.isDictionary() && item.second.isIndirect()) FUsers[item.second.getObjGen()].insert(user);
    }
    NoteForms(resources.getKey("/XObject"));
  }

  // Form XObjects draw with resources of their own that may be the page's
  // dictionaries. One level deep: forms inside forms are not visited.
  void NoteForms(QPDFObjectHandle xobjects) {
    if (!xobjects.isDictionary()) return;
    for (auto item : xobjects.ditems()) {
      QPDFObjectHandle form = item.second;
      if (!form.isStream() || !form.isIndirect() || !FForms.insert(form.getObjGen()).second) continue;
      QPDFObjectHandle dict = form.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) continue;
      QPDFObjectHandle resources = dict.getKey("/Resources");
      if (!resources.isDictionary()) continue;
      const QPDFObjGen user = form.getObjGen();
      FUsers[IdOf(resources, form)].insert(user);
      for (auto sub : resources.ditems()) {
        if (sub.second.isDictionary() && sub.second.isIndirect()) FUsers[sub.second.getObjGen()].insert(user);
      }
    }
  }

  std::map<QPDFObjGen, std::set<QPDFObjGen>> FUsers;
  std::set<QPDFObjGen> FForms;
};

// The keys of the page's resources whose dictionaries are shared.
std::vector<std::string> SharedCategories(QPDFObjectHandle resources, const TResourceUsers &users) {
  std::vector<std::string> keys;
  for (auto item : resources.ditems()) {
    if (item.second.isDictionary() && item.second.isIndirect() && users.Shared(item.second.getObjGen()))
      keys.push_back(item.first);
  }
  return keys;
}

// Gives the page its own resources where it shares them; true when it did.
bool UnsharePage(QPDFObjectHandle page, const TResourceUsers &users) {
  QPDFObjectHandle carrier = ResourceCarrier(page);
  if (carrier.isNull()) return false;
  QPDFObjectHandle resources = carrier.getKey("/Resources");
  if (!resources.isDictionary()) return false;
  const bool inherited = carrier.getObjGen() != page.getObjGen();
  const bool sharedWhole = inherited || users.Shared(TResourceUsers::IdOf(resources, carrier));
  const std::vector<std::string> categories = SharedCategories(resources, users);
  if (!sharedWhole && categories.empty()) return false;
  // A direct copy on the page (qpdf copies the direct values inside too);
  // an indirect dictionary of the page's own is copied as well, harmlessly.
  QPDFObjectHandle own = QPDFPageObjectHelper(page).getAttribute("/Resources", true);
  for (const std::string &key : categories) own.replaceKey(key, own.getKey(key).shallowCopy());
  return true;
}

// ---- Entries the engine dropped -------------------------------------------------

// The resource names a page's content uses, by category ("/ExtGState" -> "/GS1").
class TNameCollector : public QPDFObjectHandle::ParserCallbacks {
public:
  std::map<std::string, std::set<std::string>> Names;

  void handleObject(QPDFObjectHandle object) override {
    if (!object.isOperator()) {
      FOperands.push_back(object);
      return;
    }
    Note(object.getOperatorValue());
    FOperands.clear();
  }
  void handleEOF() override {}

private:
  void NoteName(const std::string &category, QPDFObjectHandle operand) {
    if (operand.isName()) Names[category].insert(operand.getName());
  }
  void Note(const std::string &op) {
    static const std::map<std::string, std::string> kLastOperand = {
        {"gs", "/ExtGState"}, {"Do", "/XObject"},   {"sh", "/Shading"},  {"cs", "/ColorSpace"},
        {"CS", "/ColorSpace"}, {"scn", "/Pattern"}, {"SCN", "/Pattern"}};
    if (FOperands.empty()) return;
    if (op == "Tf") {
      NoteName("/Font", FOperands.front());
    } else if (op == "BDC" || op == "DP") {
      NoteName("/Properties", FOperands.back());
    } else if (const auto found = kLastOperand.find(op); found != kLastOperand.end()) {
      NoteName(found->second, FOperands.back());
    }
  }

  std::vector<QPDFObjectHandle> FOperands;
};

// The page's resources as they apply to it (inherited where it has none).
QPDFObjectHandle ResourcesOf(QPDFObjectHandle page) {
  QPDFObjectHandle carrier = ResourceCarrier(page);
  return carrier.isNull() ? carrier : carrier.getKey("/Resources");
}

// (category, name) pairs of before's resources that after's lack.
std::vector<std::pair<std::string, std::string>> DroppedEntries(QPDFObjectHandle before, QPDFObjectHandle after) {
  std::vector<std::pair<std::string, std::string>> dropped;
  if (!before.isDictionary()) return dropped;
  for (auto category : before.ditems()) {
    if (!category.second.isDictionary()) continue;
    QPDFObjectHandle now = after.isDictionary() ? after.getKey(category.first) : QPDFObjectHandle::newNull();
    for (auto entry : category.second.ditems())
      if (!now.isDictionary() || !now.hasKey(entry.first)) dropped.emplace_back(category.first, entry.first);
  }
  return dropped;
}

// The page's content streams decoded and joined.
std::string ContentText(QPDFObjectHandle page) {
  std::string text;
  Pl_String collect("content", nullptr, text);
  QPDFPageObjectHelper(page).pipeContents(&collect);
  return text;
}

// Whether content may name one of the dropped entries: a quick look that
// spares parsing the content of pages whose dropped names do not occur in it
// (names written with # escapes are always parsed).
bool MayName(const std::string &content, const std::vector<std::pair<std::string, std::string>> &dropped) {
  if (content.find('#') != std::string::npos) return true;
  for (const auto &entry : dropped)
    if (content.find(entry.second) != std::string::npos) return true;
  return false;
}

// The page's own dictionary of one resource category, made when missing.
QPDFObjectHandle OwnCategory(QPDFObjectHandle page, const std::string &category) {
  QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
  }
  QPDFObjectHandle names = resources.getKey(category);
  if (!names.isDictionary()) {
    names = QPDFObjectHandle::newDictionary();
    resources.replaceKey(category, names);
  } else if (names.isIndirect()) {
    names = names.shallowCopy();
    resources.replaceKey(category, names);
  }
  return names;
}

// Puts back into the written page what its content names but the engine
// dropped; true when something was put back.
bool RestorePage(QPDF &written, QPDFObjectHandle page, QPDF &source, QPDFObjectHandle sourcePage) {
  QPDFObjectHandle before = ResourcesOf(sourcePage);
  const auto dropped = DroppedEntries(before, ResourcesOf(page));
  if (dropped.empty()) return false;
  TNameCollector used;
  try {
    if (!MayName(ContentText(page), dropped)) return false;
    QPDFPageObjectHelper(page).parseContents(&used);
  } catch (const std::exception &) {
    return false;  // content qpdf cannot read: the page is left as the engine wrote it
  }
  bool restored = false;
  for (const auto &[category, name] : dropped) {
    if (!used.Names[category].count(name)) continue;
    QPDFObjectHandle value = before.getKey(category).getKey(name);
    if (!value.isIndirect()) value = source.makeIndirectObject(value);
    OwnCategory(page, category).replaceKey(name, written.copyForeignObject(value));
    restored = true;
  }
  return restored;
}

// ---- Cross-reference check -------------------------------------------------------

bool IsDigits(const char *p, int count) {
  for (int i = 0; i < count; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

qint64 Digits(const char *p, int count) {
  qint64 value = 0;
  for (int i = 0; i < count; ++i) value = value * 10 + (p[i] - '0');
  return value;
}

bool At(const QByteArray &data, qsizetype pos, const char *word) {
  const auto length = qsizetype(std::strlen(word));
  return pos >= 0 && pos + length <= data.size() && std::memcmp(data.constData() + pos, word, size_t(length)) == 0;
}

// Whether object number num of generation gen starts at offset.
bool ObjectStartsAt(const QByteArray &data, qint64 offset, qint64 num, qint64 gen) {
  if (offset <= 0 || offset >= data.size()) return false;
  qsizetype pos = qsizetype(offset);
  if (ReadNumber(data, pos) != num || ReadNumber(data, pos) != gen) return false;
  return At(data, SkipSpace(data, pos), "obj");
}

// One table entry: "oooooooooo ggggg n" and a two-byte end of line.
struct TXrefEntry {
  qint64 Offset = 0;
  qint64 Gen = 0;
  bool InUse = false;
};

bool ReadEntry(const QByteArray &data, qsizetype pos, TXrefEntry &entry) {
  if (pos + 20 > data.size()) return false;
  const char *p = data.constData() + pos;
  if (!IsDigits(p, 10) || p[10] != ' ' || !IsDigits(p + 11, 5) || p[16] != ' ') return false;
  if (p[17] != 'n' && p[17] != 'f') return false;
  const bool lineEnd = (p[18] == '\r' && p[19] == '\n') || (p[18] == ' ' && (p[19] == '\n' || p[19] == '\r'));
  if (!lineEnd) return false;
  entry = {Digits(p, 10), Digits(p + 11, 5), p[17] == 'n'};
  return true;
}

// The subsection header "first count" and its end of line; false when absent.
bool ReadSubsectionHeader(const QByteArray &data, qsizetype &pos, qint64 &first, qint64 &count) {
  first = ReadNumber(data, pos);
  count = ReadNumber(data, pos);
  if (first < 0 || count < 0 || first > kMaxPdfObjectNumber || count > kMaxPdfObjectNumber + 1 - first) return false;
  while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\r' || data[pos] == '\n')) ++pos;
  return true;
}

bool TrailerSound(const QByteArray &data, qsizetype pos, qint64 highest) {
  if (!At(data, pos, "trailer")) return false;
  const qsizetype start = SkipSpace(data, pos + 7);
  if (!At(data, start, "<<")) return false;
  const QByteArray trailer = data.mid(start, ObjectEnd(data, start) - start);
  if (!trailer.endsWith(">>") || RefNumber(DictValue(trailer, "/Root")) <= 0) return false;
  qsizetype sizePos = 0;
  const QByteArray size = DictValue(trailer, "/Size");
  return ReadNumber(size, sizePos) > highest;
}

// What is wrong with the page tree below root, walked without qpdf's own
// page helpers (which throw on a loop); empty when nothing is.
std::string TreeDamage(QPDFObjectHandle root) {
  std::set<QPDFObjGen> seen;
  std::vector<std::pair<QPDFObjectHandle, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node.isDictionary()) return "an entry of the page tree is no dictionary";
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return "the page tree loops";
    if (depth > kMaxTreeDepth) return "the page tree is nested too deep";
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (const QPDFObjectHandle &kid : kids.getArrayAsVector()) pending.emplace_back(kid, depth + 1);
    } else if (node.hasKey("/Type") && !node.getKey("/Type").isNameAndEquals("/Page")) {
      return "a leaf of the page tree is " + node.getKey("/Type").unparse() + ", not a page";
    }
  }
  return {};
}

// The form XObjects a resource dictionary names.
std::vector<QPDFObjectHandle> FormsOf(QPDFObjectHandle resources) {
  std::vector<QPDFObjectHandle> forms;
  QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
  if (!xobjects.isDictionary()) return forms;
  for (const std::string &key : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(key);
    if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) forms.push_back(x);
  }
  return forms;
}

// Whether a form XObject reachable from the pages names itself among the
// forms it may draw, directly or through others. The engine reads such a
// form again for every time it draws itself, which a few calls make
// endless. Each form is walked once.
bool FormDrawsItself(const std::vector<QPDFObjectHandle> &pages) {
  enum TMark { mkOpen, mkDone };
  std::map<QPDFObjGen, TMark> marks;
  for (QPDFObjectHandle page : pages) {
    std::vector<std::pair<QPDFObjectHandle, bool>> stack;  // (form, its forms already pushed)
    for (const QPDFObjectHandle &form : FormsOf(page.getKey("/Resources"))) stack.emplace_back(form, false);
    while (!stack.empty()) {
      auto &[form, expanded] = stack.back();
      const QPDFObjGen id = form.getObjGen();
      if (expanded) {
        marks[id] = mkDone;
        stack.pop_back();
        continue;
      }
      const auto mark = marks.find(id);
      if (mark != marks.end()) {
        if (mark->second == mkOpen) return true;
        stack.pop_back();
        continue;
      }
      marks[id] = mkOpen;
      expanded = true;
      for (const QPDFObjectHandle &inner : FormsOf(form.getDict().getKey("/Resources")))
        stack.emplace_back(inner, false);
    }
  }
  return false;
}

}  // namespace

QString PageTreeDamage(const QByteArray &pdf) {
  try {
    const std::unique_ptr<QPDF> doc = ReadDocument(pdf);
    const std::string tree = TreeDamage(doc->getRoot().getKey("/Pages"));
    if (!tree.empty()) return QString::fromStdString(tree);
    if (FormDrawsItself(doc->getAllPages())) return QStringLiteral("a form XObject draws itself");
    return {};
  } catch (const std::exception &) {
    return {};  // what qpdf cannot read at all is the engine's to judge
  }
}

namespace {

// The bytes of a page's content streams as their dictionaries give them.
qint64 PageContentLength(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> parts =
      contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
  qint64 bytes = 0;
  for (QPDFObjectHandle part : parts)
    if (part.isStream() && part.getDict().getKey("/Length").isInteger())
      bytes += std::max<long long>(part.getDict().getKey("/Length").getIntValue(), 0);
  return bytes;
}

}  // namespace

void ChargeContentOfPages(const QByteArray &pdf) {
  if (!WorkBudgetSet()) return;
  try {
    const std::unique_ptr<QPDF> doc = ReadDocument(pdf);
    for (QPDFObjectHandle page : doc->getAllPages()) ChargePageContent(PageContentLength(page));
  } catch (const EKorvaneError &) {
    throw;
  } catch (const std::exception &) {
    // what qpdf cannot walk is judged elsewhere
  }
}

QString RepairsNeeded(const QByteArray &pdf) {
  try {
    const std::unique_ptr<QPDF> doc = ReadDocument(pdf);
    const std::string tree = TreeDamage(doc->getRoot().getKey("/Pages"));
    if (!tree.empty()) return QString::fromStdString(tree);
    for (QPDFObjectHandle object : doc->getAllObjects())
      if (object.isStream()) object.getRawStreamData();
    // A rebuilt table of objects is harmless to what is appended; a stream
    // that reaches past its end is not.
    for (const QPDFExc &warning : doc->getWarnings()) {
      const std::string text = warning.what();
      if (text.find("stream length") != std::string::npos || text.find("endstream") != std::string::npos)
        return QString::fromStdString(text);
    }
    return {};
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

void RefuseDamagedForAppending(const QString &path, const QByteArray &pdf) {
  const QString damage = RepairsNeeded(pdf);
  if (!damage.isEmpty()) throw DamagedFileError(path, std::runtime_error(damage.toStdString()));
}

void RefuseDamagedPageTree(const QString &path, const QByteArray &pdf) {
  const QString damage = PageTreeDamage(pdf);
  if (!damage.isEmpty()) throw DamagedFileError(path, std::runtime_error(damage.toStdString()));
}

QByteArray WithOwnResources(const QByteArray &pdf, const QList<int> &pages) {
  try {
    const std::unique_ptr<QPDF> doc = ReadDocument(pdf);
    const std::vector<QPDFObjectHandle> all = doc->getAllPages();
    const TResourceUsers users(all);
    const std::set<int> chosen(pages.begin(), pages.end());
    bool changed = false;
    for (int index = 0; index < int(all.size()); ++index) {
      if (!chosen.empty() && !chosen.count(index)) continue;
      if (UnsharePage(all[size_t(index)], users)) changed = true;
    }
    return changed ? WrittenDocument(*doc) : pdf;
  } catch (const std::exception &e) {
    LogFmt(QStringLiteral("ZAPIS: sdilene zdroje stranek nelze oddelit (%s)"), {QString::fromUtf8(e.what())});
    return pdf;
  }
}

QByteArray WithResourcesRestored(const QByteArray &written, const QByteArray &before) {
  try {
    const std::unique_ptr<QPDF> output = ReadDocument(written);
    const std::unique_ptr<QPDF> source = ReadDocument(before);
    const std::vector<QPDFObjectHandle> pages = output->getAllPages();
    const std::vector<QPDFObjectHandle> sourcePages = source->getAllPages();
    if (pages.size() != sourcePages.size()) return written;
    bool restored = false;
    for (size_t i = 0; i < pages.size(); ++i)
      if (RestorePage(*output, pages[i], *source, sourcePages[i])) restored = true;
    return restored ? WrittenDocument(*output) : written;
  } catch (const std::exception &e) {
    LogFmt(QStringLiteral("ZAPIS: vynechane zdroje stranek nelze doplnit (%s)"), {QString::fromUtf8(e.what())});
    return written;
  }
}

bool CrossReferenceSound(const QByteArray &pdf) {
  const qsizetype at = pdf.lastIndexOf("startxref");
  if (!pdf.startsWith("%PDF-") || at < 0) return false;
  qsizetype pos = at + 9;
  const qint64 start = ReadNumber(pdf, pos);
  if (start <= 0 || !At(pdf, qsizetype(start), "xref")) return false;
  pos = SkipSpace(pdf, qsizetype(start) + 4);
  bool zeroFree = false;
  qint64 highest = 0;
  while (!At(pdf, pos, "trailer")) {
    qint64 first = 0, count = 0;
    if (!ReadSubsectionHeader(pdf, pos, first, count)) return false;
    for (qint64 i = 0; i < count; ++i, pos += 20) {
      TXrefEntry entry;
      if (!ReadEntry(pdf, pos, entry)) return false;
      const qint64 num = first + i;
      if (num == 0) zeroFree = !entry.InUse && entry.Gen == 65535;
      if (entry.InUse && !ObjectStartsAt(pdf, entry.Offset, num, entry.Gen)) return false;
      highest = std::max(highest, num);
    }
    pos = SkipSpace(pdf, pos);
  }
  return zeroFree && TrailerSound(pdf, pos, highest);
}

QByteArray WithSoundCrossReference(const QByteArray &pdf) {
  if (CrossReferenceSound(pdf)) return pdf;
  try {
    const std::unique_ptr<QPDF> doc = ReadDocument(pdf);
    QByteArray rewritten = WrittenDocument(*doc);
    LogWrite(QStringLiteral("ZAPIS: tabulka odkazu prepsana pres qpdf"));
    return rewritten;
  } catch (const std::exception &e) {
    LogFmt(QStringLiteral("ZAPIS: tabulku odkazu nelze prepsat (%s)"), {QString::fromUtf8(e.what())});
    return pdf;
  }
}
