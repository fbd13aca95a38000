#include "uPdfRaw.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

// The objects of a file that live inside object streams, read through the
// qpdf library; the reader's own lexer reads every other object where it lies.
class TPackedObjects {
public:
  TPackedObjects(const QByteArray &data) : FData(data) {
    FPdf.setSuppressWarnings(true);
    FPdf.setAttemptRecovery(false);
    FPdf.processMemoryFile("pdf", FData.constData(), size_t(FData.size()));
  }
  QPDF &Pdf() { return FPdf; }
  void Add(int num) { FNumbers.insert(num); }
  bool Has(int num) const { return FNumbers.count(num) != 0; }
  QByteArray Text(int num) const {
    return QByteArray::fromStdString(FPdf.getObjectByID(num, 0).unparseResolved());
  }

private:
  QByteArray FData;  // qpdf reads these bytes in place
  mutable QPDF FPdf;
  std::set<int> FNumbers;
};

namespace {

const char kNoStartxref[] = "Soubor PDF je poškozený (chybí startxref).";
const char kBadStartxref[] = "Soubor PDF je poškozený (neplatný startxref).";
const char kUnsupportedXref[] = "Dokument má křížové odkazy v podobě, kterou program neumí zapsat.";
const char kBadTable[] = "Soubor PDF je poškozený (tabulka odkazů).";
const char kMoreLayers[] = "Dokument má více vrstev změn, než program umí zapsat.";
const char kEmptyTable[] = "Soubor PDF je poškozený (prázdná tabulka).";
const char kMissingObject[] = "Soubor PDF je poškozený (chybí objekt %1).";
const char kMisplacedObject[] = "Soubor PDF je poškozený (objekt %1 není na svém místě).";
const char kBadArray[] = "Soubor PDF je poškozený (pole odkazů).";
const char kBadDict[] = "Soubor PDF je poškozený (slovník).";
const char kNothingToWrite[] = "Není co zapsat (prázdný blok objektů).";
const char kDamaged[] = "Soubor PDF je poškozený (%1).";

// A page tree deeper than this is taken as a loop of references; real trees
// are a handful of levels deep.
constexpr int kMaxPageTreeDepth = 256;

[[noreturn]] void RawFail(const char *text) { throw EPdfRawError(QString::fromUtf8(text)); }

[[noreturn]] void RawFailObject(const char *text, int num) {
  throw EPdfRawError(QString::fromUtf8(text).arg(num));
}

bool At(const QByteArray &text, qsizetype pos, const char *word) {
  const qsizetype len = qsizetype(std::strlen(word));
  return pos >= 0 && pos + len <= text.size() && std::memcmp(text.constData() + pos, word, size_t(len)) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsRegular(char c) { return !IsPdfWhite(c) && !IsPdfDelimiter(c); }

// pos at "(": the end of the literal string, counting nested parentheses.
qsizetype LiteralStringEnd(const QByteArray &t, qsizetype pos) {
  int depth = 0;
  while (pos < t.size()) {
    const char c = t[pos++];
    if (c == '\\') {
      ++pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return pos;
    }
  }
  return t.size();
}

// pos at "<": the end of the hexadecimal string.
qsizetype HexStringEnd(const QByteArray &t, qsizetype pos) {
  const qsizetype close = t.indexOf('>', pos + 1);
  return close < 0 ? t.size() : close + 1;
}

// pos at "%": the end of the comment's line.
qsizetype CommentEnd(const QByteArray &t, qsizetype pos) {
  while (pos < t.size() && t[pos] != '\n' && t[pos] != '\r') ++pos;
  return pos;
}

// pos at "<<". Strings and comments inside are skipped whole, so that a ">"
// closing a hex string just before the dictionary's own ">>" is not taken for
// half of it, and brackets in a comment do not count (the key scan skips
// comments as well).
qsizetype DictionaryEnd(const QByteArray &t, qsizetype pos) {
  int depth = 0;
  while (pos < t.size()) {
    if (t[pos] == '%') {
      pos = CommentEnd(t, pos);
    } else if (At(t, pos, "<<")) {
      ++depth;
      pos += 2;
    } else if (At(t, pos, ">>")) {
      pos += 2;
      if (--depth == 0) return pos;
    } else if (t[pos] == '(') {
      pos = LiteralStringEnd(t, pos);
    } else if (t[pos] == '<') {
      pos = HexStringEnd(t, pos);
    } else {
      ++pos;
    }
  }
  return t.size();
}

// pos at "[".
qsizetype ArrayEnd(const QByteArray &t, qsizetype pos) {
  int depth = 0;
  while (pos < t.size()) {
    const char c = t[pos];
    if (c == '%') {
      pos = CommentEnd(t, pos);
    } else if (c == '[') {
      ++depth;
      ++pos;
    } else if (c == ']') {
      ++pos;
      if (--depth == 0) return pos;
    } else if (c == '(') {
      pos = LiteralStringEnd(t, pos);
    } else if (c == '<') {
      pos = At(t, pos, "<<") ? DictionaryEnd(t, pos) : HexStringEnd(t, pos);
    } else {
      ++pos;
    }
  }
  return t.size();
}

qsizetype SkipWhite(const QByteArray &t, qsizetype pos) {
  while (pos < t.size() && IsPdfWhite(t[pos])) ++pos;
  return pos;
}

qsizetype SkipDigits(const QByteArray &t, qsizetype pos) {
  while (pos < t.size() && IsDigit(t[pos])) ++pos;
  return pos;
}

// pos at a regular byte or a stray delimiter. "12 0 R" is one token.
qsizetype TokenEnd(const QByteArray &t, qsizetype pos) {
  qsizetype end = pos;
  while (end < t.size() && IsRegular(t[end])) ++end;
  if (end == pos) return pos + 1;  // a stray delimiter stands alone
  const qsizetype genStart = SkipWhite(t, end);
  const qsizetype genEnd = SkipDigits(t, genStart);
  if (genStart == end || genEnd == genStart) return end;
  const qsizetype r = SkipWhite(t, genEnd);
  return (r > genEnd && r < t.size() && t[r] == 'R') ? r + 1 : end;
}

// Where a key's value lies at the top level of a dictionary text; for an
// absent key, where the scan of the keys stopped.
struct TEntrySpan {
  qsizetype Start = -1;
  qsizetype End = -1;
  qsizetype Stop = -1;
  bool Found() const { return Start >= 0; }
};

TEntrySpan FindDictEntry(const QByteArray &dict, const QByteArray &key) {
  qsizetype pos = SkipSpace(dict, 0);
  if (!At(dict, pos, "<<")) return {};
  pos += 2;
  for (;;) {
    pos = SkipSpace(dict, pos);
    if (pos >= dict.size() || dict[pos] != '/') return {-1, -1, pos};
    const qsizetype keyEnd = ObjectEnd(dict, pos);
    const qsizetype valueStart = SkipSpace(dict, keyEnd);
    // "<< /Key >>" has no value; the brackets belong to the dictionary.
    const qsizetype valueEnd = At(dict, valueStart, ">>") ? valueStart : ObjectEnd(dict, valueStart);
    if (keyEnd - pos == key.size() && std::memcmp(dict.constData() + pos, key.constData(), size_t(key.size())) == 0)
      return {valueStart, valueEnd};
    // A key without a value would take an entry added after it as its value.
    if (valueEnd == valueStart) return {};
    pos = valueEnd;
  }
}

// The element texts of an array text ("[1 0 R 2 0 R]" gives "1 0 R", "2 0 R").
std::vector<QByteArray> ArrayElements(const QByteArray &array) {
  std::vector<QByteArray> elements;
  qsizetype pos = SkipSpace(array, 0);
  if (pos >= array.size() || array[pos] != '[') return elements;
  ++pos;
  for (;;) {
    pos = SkipSpace(array, pos);
    if (pos >= array.size() || array[pos] == ']') return elements;
    const qsizetype end = ObjectEnd(array, pos);
    elements.push_back(array.mid(pos, end - pos));
    pos = end;
  }
}

// --- Cross-reference tables ------------------------------------------------

// The offset tables of all sections, newest first: an entry decided by a
// newer section (in use or free) is not changed by an older one.
struct TXrefReader {
  const QByteArray &Data;
  std::vector<qint64> &Offsets;
  std::vector<bool> Decided;

  void Grow(qsizetype size) {
    if (qsizetype(Offsets.size()) < size) {
      Offsets.resize(size_t(size), -1);
      Decided.resize(size_t(size), false);
    }
  }

  void ReadSubsection(qsizetype &pos) {
    const qint64 first = ReadNumber(Data, pos);
    const qint64 count = ReadNumber(Data, pos);
    if (first < 0 || count < 0 || first > kMaxPdfObjectNumber || count > kMaxPdfObjectNumber + 1 - first)
      RawFail(kBadTable);
    Grow(qsizetype(first + count));
    // Entries are read as tokens, not as 20-byte records, so that tables
    // with single line feeds are read as well.
    for (qint64 i = 0; i < count; ++i) {
      const qint64 offset = ReadNumber(Data, pos);
      ReadNumber(Data, pos);  // generation: only generation 0 is ever written
      pos = SkipSpace(Data, pos);
      if (pos >= Data.size()) RawFail(kBadTable);
      const char type = Data[pos++];
      const size_t slot = size_t(first + i);
      if ((type != 'n' && type != 'f') || Decided[slot]) continue;
      Decided[slot] = true;
      if (type == 'n') Offsets[slot] = offset;
    }
  }

  // Reads the section at offset; returns its trailer dictionary.
  QByteArray ReadSection(qint64 offset) {
    qsizetype pos = SkipSpace(Data, qsizetype(offset));
    if (!At(Data, pos, "xref")) RawFail(kUnsupportedXref);
    pos += 4;
    for (;;) {
      pos = SkipSpace(Data, pos);
      if (At(Data, pos, "trailer")) return TrailerAt(pos + 7);
      ReadSubsection(pos);
    }
  }

  QByteArray TrailerAt(qsizetype pos) const {
    const qsizetype start = SkipSpace(Data, pos);
    if (!At(Data, start, "<<")) RawFail(kBadDict);
    const QByteArray trailer = Data.mid(start, ObjectEnd(Data, start) - start);
    if (!trailer.endsWith(">>")) RawFail(kBadDict);
    return trailer;
  }
};

qint64 IntegerValue(const QByteArray &text) {
  qsizetype pos = 0;
  return ReadNumber(text, pos);
}

qint64 LastStartxref(const QByteArray &data) {
  const qsizetype at = data.lastIndexOf("startxref");
  if (at < 0) RawFail(kNoStartxref);
  qsizetype pos = at + 9;
  const qint64 offset = ReadNumber(data, pos);
  if (offset < 0 || offset >= data.size()) RawFail(kBadStartxref);
  return offset;
}

// Reads the newest table and, when asked to, every older one its trailer's
// /Prev chain names.
void ReadXrefChain(TPdfFile &file, TEarlierUpdates updates) {
  TXrefReader reader{file.Data, file.Offsets, {}};
  std::set<qint64> seen{file.XrefOffset};
  qint64 section = file.XrefOffset;
  for (;;) {
    const QByteArray trailer = reader.ReadSection(section);
    if (file.Trailer.isEmpty()) file.Trailer = trailer;
    const QByteArray prev = DictValue(trailer, "/Prev");
    if (prev.isEmpty()) return;
    if (updates == TEarlierUpdates::Refuse) RawFail(kMoreLayers);
    section = IntegerValue(prev);
    if (section < 0 || section >= file.Data.size() || !seen.insert(section).second) RawFail(kBadTable);
  }
}

// The newest section's trailer: the dictionary after "trailer" of a classic
// table, or the dictionary of a cross-reference stream.
void ReadNewestTrailer(TPdfFile &file) {
  TXrefReader reader{file.Data, file.Offsets, {}};
  qsizetype pos = SkipSpace(file.Data, qsizetype(file.XrefOffset));
  if (At(file.Data, pos, "xref")) {
    const qsizetype keyword = file.Data.indexOf("trailer", pos);
    if (keyword < 0) RawFail(kBadTable);
    file.Trailer = reader.TrailerAt(keyword + 7);
    return;
  }
  if (ReadNumber(file.Data, pos) < 0 || ReadNumber(file.Data, pos) < 0) RawFail(kUnsupportedXref);
  pos = SkipSpace(file.Data, pos);
  if (!At(file.Data, pos, "obj")) RawFail(kUnsupportedXref);
  file.Trailer = reader.TrailerAt(pos + 3);
  if (DictValue(file.Trailer, "/Type") != "/XRef") RawFail(kUnsupportedXref);
  file.XrefStream = true;
}

// Offsets of the newest revision and the packed objects, from qpdf's
// reading of every section.
void ReadAllSections(TPdfFile &file) {
  std::shared_ptr<TPackedObjects> packed;
  try {
    packed = std::make_shared<TPackedObjects>(file.Data);
    for (const auto &[objGen, entry] : packed->Pdf().getXRefTable()) {
      const int num = objGen.getObj();
      if (num <= 0 || num > kMaxPdfObjectNumber) continue;
      if (size_t(num) >= file.Offsets.size()) file.Offsets.resize(size_t(num) + 1, -1);
      if (entry.getType() == 1) file.Offsets[size_t(num)] = entry.getOffset();
      if (entry.getType() == 2) packed->Add(num);
    }
  } catch (const std::exception &e) {
    throw EPdfRawError(QString::fromUtf8(kDamaged).arg(QString::fromUtf8(e.what())));
  }
  file.Packed = std::move(packed);
}

// --- Page tree -------------------------------------------------------------

// Calls onPage for each leaf below node in page order until it returns true.
// A node met twice (a loop of references) is not entered again.
bool WalkPages(const TPdfFile &file, int node, int depth, std::vector<bool> &visited,
               const std::function<bool(int)> &onPage) {
  if (node < 0 || size_t(node) >= visited.size() || visited[size_t(node)] || depth > kMaxPageTreeDepth)
    return false;
  visited[size_t(node)] = true;
  const QByteArray kids = DictValue(ReadObject(file, node), "/Kids");
  if (kids.isEmpty()) return onPage(node);
  for (const QByteArray &kid : ArrayElements(kids)) {
    if (WalkPages(file, RefNumber(kid), depth + 1, visited, onPage)) return true;
  }
  return false;
}

bool WalkPages(const TPdfFile &file, int root, const std::function<bool(int)> &onPage) {
  std::vector<bool> visited(file.Offsets.size(), false);
  return WalkPages(file, root, 0, visited, onPage);
}

// The objects sorted by number; one appended twice is listed once, with its
// last text.
std::vector<TNewObject> SortedUnique(std::vector<TNewObject> objects) {
  std::stable_sort(objects.begin(), objects.end(),
                   [](const TNewObject &a, const TNewObject &b) { return a.Num < b.Num; });
  std::vector<TNewObject> unique;
  for (const TNewObject &o : objects) {
    if (!unique.empty() && unique.back().Num == o.Num)
      unique.back() = o;
    else
      unique.push_back(o);
  }
  return unique;
}

// A cross-reference stream for the objects (the stream's own entry among
// them): uncompressed, one type byte, the offset and a two-byte generation.
QByteArray XrefStreamObject(const std::vector<TNewObject> &objects, int streamNum, qint64 size,
                            const QByteArray &oldTrailer, qint64 prev) {
  const std::vector<TNewObject> unique = SortedUnique(objects);
  const int width = unique.back().Offset > 0xFFFFFFFFLL || prev > 0xFFFFFFFFLL ? 8 : 4;
  QByteArray index, rows;
  for (size_t first = 0; first < unique.size();) {
    size_t end = first + 1;
    while (end < unique.size() && unique[end].Num == unique[end - 1].Num + 1) ++end;
    index += QByteArray::number(unique[first].Num) + ' ' + QByteArray::number(qulonglong(end - first)) + ' ';
    for (size_t i = first; i < end; ++i) {
      rows += char(1);
      for (int b = width - 1; b >= 0; --b) rows += char((unique[i].Offset >> (8 * b)) & 0xFF);
      rows += QByteArray(2, '\0');
    }
    first = end;
  }
  QByteArray dict = "<< /Type /XRef /Size " + QByteArray::number(size) + " /Index [" + index.trimmed() +
                    "] /W [1 " + QByteArray::number(width) + " 2]";
  for (const char *key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
    const QByteArray value = DictValue(oldTrailer, key);
    if (!value.isEmpty()) dict += ' ' + QByteArray(key) + ' ' + value;
  }
  dict += " /Prev " + QByteArray::number(prev) + " /Length " + QByteArray::number(rows.size()) + " >>";
  return QByteArray::number(streamNum) + " 0 obj\n" + dict + "\nstream\n" + rows + "\nendstream\nendobj\n";
}

QByteArray XrefSection(const std::vector<TNewObject> &objects) {
  const std::vector<TNewObject> unique = SortedUnique(objects);
  QByteArray section = "xref\n";
  for (size_t first = 0; first < unique.size();) {
    size_t end = first + 1;
    while (end < unique.size() && unique[end].Num == unique[end - 1].Num + 1) ++end;
    section += QByteArray::number(unique[first].Num) + ' ' + QByteArray::number(qulonglong(end - first)) + '\n';
    for (size_t i = first; i < end; ++i)
      section += QByteArray::number(unique[i].Offset).rightJustified(10, '0') + " 00000 n\r\n";
    first = end;
  }
  return section;
}

}  // namespace

// --- Lexical routines ------------------------------------------------------

bool IsPdfWhite(char c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

bool IsPdfDelimiter(char c) { return c != 0 && std::strchr("%()/<>[]{}", c) != nullptr; }

qsizetype SkipSpace(const QByteArray &text, qsizetype pos) {
  pos = std::max<qsizetype>(pos, 0);
  while (pos < text.size()) {
    if (IsPdfWhite(text[pos])) {
      ++pos;
    } else if (text[pos] == '%') {
      pos = CommentEnd(text, pos);
    } else {
      break;
    }
  }
  return pos;
}

qsizetype ObjectEnd(const QByteArray &text, qsizetype pos) {
  pos = SkipSpace(text, pos);
  if (pos >= text.size()) return text.size();
  switch (text[pos]) {
  case '(':
    return LiteralStringEnd(text, pos);
  case '/': {
    qsizetype end = pos + 1;
    while (end < text.size() && IsRegular(text[end])) ++end;
    return end;
  }
  case '<':
    return At(text, pos, "<<") ? DictionaryEnd(text, pos) : HexStringEnd(text, pos);
  case '[':
    return ArrayEnd(text, pos);
  default:
    return TokenEnd(text, pos);
  }
}

qint64 ReadNumber(const QByteArray &text, qsizetype &pos) {
  pos = SkipSpace(text, pos);
  const qsizetype start = pos;
  while (pos < text.size() && (IsDigit(text[pos]) || text[pos] == '+' || text[pos] == '-')) ++pos;
  bool ok = false;
  const qint64 value = text.mid(start, pos - start).toLongLong(&ok);
  return ok ? value : -1;
}

// --- Reading ---------------------------------------------------------------

namespace {

QByteArray ReadWholeFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("Nelze přečíst soubor %1: %2").arg(path, f.errorString()));
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    throw EFileError(QStringLiteral("Nelze přečíst soubor %1: %2").arg(path, f.errorString()));
  return data;
}

// The offset table as long as the trailer's /Size says (within bounds), and
// a line end after the last byte so that an update starts on a new line.
void SizeOffsetTable(TPdfFile &file) {
  const qint64 size = std::max<qint64>(IntegerValue(DictValue(file.Trailer, "/Size")), qint64(file.Offsets.size()));
  if (size < 2) RawFail(kEmptyTable);
  if (size > kMaxPdfObjectNumber + 1) RawFail(kBadTable);
  file.Offsets.resize(size_t(size), -1);
  if (!file.Data.endsWith('\n') && !file.Data.endsWith('\r')) file.Data += '\n';
}

}  // namespace

TPdfFile ReadPdfFile(const QString &path, TEarlierUpdates updates) {
  return ParsePdfData(ReadWholeFile(path), updates);
}

TPdfFile ParsePdfData(QByteArray data, TEarlierUpdates updates) {
  TPdfFile file;
  file.Data = std::move(data);
  file.XrefOffset = LastStartxref(file.Data);
  ReadXrefChain(file, updates);
  SizeOffsetTable(file);
  return file;
}

TPdfFile ReadPdfForUpdate(const QString &path) { return ParsePdfForUpdate(ReadWholeFile(path)); }

TPdfFile ParsePdfForUpdate(QByteArray data) {
  TPdfFile file;
  file.Data = std::move(data);
  file.XrefOffset = LastStartxref(file.Data);
  ReadNewestTrailer(file);
  if (DictValue(file.Trailer, "/Encrypt").isEmpty()) ReadAllSections(file);
  SizeOffsetTable(file);
  return file;
}

QByteArray ReadObject(const TPdfFile &file, int n) {
  const bool listed = n >= 0 && size_t(n) < file.Offsets.size();
  if (listed && file.Offsets[size_t(n)] < 0 && file.Packed && file.Packed->Has(n)) {
    try {
      return file.Packed->Text(n);
    } catch (const std::exception &) {
      RawFailObject(kMissingObject, n);
    }
  }
  if (!listed || file.Offsets[size_t(n)] < 0) RawFailObject(kMissingObject, n);
  qsizetype pos = qsizetype(file.Offsets[size_t(n)]);
  ReadNumber(file.Data, pos);
  ReadNumber(file.Data, pos);
  pos = SkipSpace(file.Data, pos);
  if (!At(file.Data, pos, "obj")) RawFailObject(kMisplacedObject, n);
  const qsizetype start = SkipSpace(file.Data, pos + 3);
  const QByteArray value = file.Data.mid(start, ObjectEnd(file.Data, start) - start);
  // A dictionary or array that never closes runs on through the objects
  // after it; written back, it would carry them along.
  if (value.startsWith("<<") && !value.endsWith(">>")) RawFail(kBadDict);
  if (value.startsWith('[') && !value.endsWith(']')) RawFail(kBadArray);
  return value;
}

QByteArray DictValue(const QByteArray &dict, const QByteArray &key) {
  const TEntrySpan span = FindDictEntry(dict, key);
  return span.Found() ? dict.mid(span.Start, span.End - span.Start) : QByteArray();
}

int RefNumber(const QByteArray &ref) {
  if (ref.isEmpty() || !IsDigit(ref[0]) || !ref.contains('R')) return -1;
  bool ok = false;
  const int num = ref.left(SkipDigits(ref, 0)).toInt(&ok);
  return ok ? num : -1;
}

int FindPageObject(const TPdfFile &file, int node, int index, int &counter) {
  int found = -1;
  WalkPages(file, node, [&](int page) {
    if (counter == index) {
      found = page;
      return true;
    }
    ++counter;
    return false;
  });
  return found;
}

std::vector<int> CollectPageObjects(const TPdfFile &file, int node, int count) {
  std::vector<int> pages;
  if (count <= 0) return pages;
  WalkPages(file, node, [&](int page) {
    pages.push_back(page);
    return int(pages.size()) >= count;
  });
  return pages;
}

std::vector<QByteArray> PdfArrayElements(const QByteArray &array) { return ArrayElements(array); }

QByteArray ResolveValue(const TPdfFile &file, const QByteArray &value) {
  const int num = RefNumber(value);
  return num >= 0 && value.trimmed().endsWith('R') ? ReadObject(file, num) : value;
}

QString DecodeTextString(const QByteArray &text) {
  QByteArray bytes;
  if (text.startsWith('<')) {
    bytes = QByteArray::fromHex(text.mid(1, text.size() - 2));
  } else if (text.startsWith('(')) {
    const QByteArray inner = text.mid(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
      char c = inner[i];
      if (c == '\\' && i + 1 < inner.size()) {
        c = inner[++i];
        if (c >= '0' && c <= '7') {
          int value = 0, digits = 0;
          while (digits < 3 && i < inner.size() && inner[i] >= '0' && inner[i] <= '7') {
            value = value * 8 + (inner[i++] - '0');
            ++digits;
          }
          --i;
          c = char(value);
        } else if (c == 'n') {
          c = '\n';
        } else if (c == 'r') {
          c = '\r';
        } else if (c == 't') {
          c = '\t';
        }
      }
      bytes += c;
    }
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QString out;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
      out += QChar(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    return out;
  }
  return QString::fromLatin1(bytes);
}

// --- Editing object texts --------------------------------------------------

QByteArray PdfTextString(const QString &text) {
  QByteArray out = "<FEFF";
  for (const QChar unit : text) out += QByteArray::number(unit.unicode(), 16).toUpper().rightJustified(4, '0');
  return out + '>';
}

QByteArray AddRefToArray(const QByteArray &array, int num) {
  const qsizetype close = array.lastIndexOf(']');
  if (close < 0) RawFail(kBadArray);
  return array.left(close) + ' ' + QByteArray::number(num) + " 0 R " + array.mid(close);
}

QByteArray SetDictEntry(const QByteArray &dict, const QByteArray &key, const QByteArray &value) {
  const TEntrySpan span = FindDictEntry(dict, key);
  if (span.Found()) {
    // "/Size/X" replaced by 12 must not become the one name "/Size12".
    const bool glueBefore = !value.isEmpty() && IsRegular(value.front()) && !IsPdfWhite(dict[span.Start - 1]);
    const bool glueAfter = !value.isEmpty() && IsRegular(value.back()) && span.End < dict.size() &&
                           IsRegular(dict[span.End]);
    return dict.left(span.Start) + (glueBefore ? " " : "") + value + (glueAfter ? " " : "") + dict.mid(span.End);
  }
  // An entry added after keys that the scan cannot reach would never be
  // found again (a trailer's /Prev, say): such a dictionary is damaged.
  const qsizetype close = dict.lastIndexOf(">>");
  if (close < 0 || span.Stop != close) RawFail(kBadDict);
  return dict.left(close) + ' ' + key + ' ' + value + ' ' + dict.mid(close);
}

// --- Writing ---------------------------------------------------------------

void AppendObject(TPdfUpdate &update, const TPdfFile &file, int num, const QByteArray &value) {
  update.Objects.push_back({num, file.Data.size() + update.Body.size()});
  update.Body += QByteArray::number(num) + " 0 obj\n" + value + "\nendobj\n";
}

QByteArray BuildIncrementalUpdate(const TPdfFile &file, const TPdfUpdate &update) {
  if (update.Objects.empty()) RawFail(kNothingToWrite);
  qint64 size = qint64(file.Offsets.size());
  for (const TNewObject &o : update.Objects) size = std::max<qint64>(size, qint64(o.Num) + 1);
  if (file.XrefStream) {
    // The stream is an object too: it takes the next free number.
    const qint64 streamOffset = file.Data.size() + update.Body.size();
    std::vector<TNewObject> objects = update.Objects;
    objects.push_back({int(size), streamOffset});
    return file.Data + update.Body +
           XrefStreamObject(objects, int(size), size + 1, file.Trailer, file.XrefOffset) + "startxref\n" +
           QByteArray::number(streamOffset) + "\n%%EOF\n";
  }
  QByteArray trailer = SetDictEntry(file.Trailer, "/Size", QByteArray::number(size));
  trailer = SetDictEntry(trailer, "/Prev", QByteArray::number(file.XrefOffset));
  const qint64 xrefOffset = file.Data.size() + update.Body.size();
  return file.Data + update.Body + XrefSection(update.Objects) + "trailer\n" + trailer + "\nstartxref\n" +
         QByteArray::number(xrefOffset) + "\n%%EOF\n";
}

void WritePdfBytes(const QString &target, const QByteArray &bytes) {
  QSaveFile f(target);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
    throw EFileError(QStringLiteral("Nelze zapsat soubor %1: %2").arg(target, f.errorString()));
}
