/*
 * Splits a prepared PDF's selected pages into chunks, each written as a small standalone document
 * for the engine, and merges what the engine saved back into one qpdf document. The constructor
 * reads the base, pushes inherited page attributes down to the pages and groups the pages.
 * Document writes one chunk whose objects keep their whole-document numbers and records its length
 * in ChunkEnds. TakeBack reads the engine's saved chunk and uses TTakeBack to copy back the
 * objects the engine rewrote or added, recognising them by offsets at or beyond that length.
 * Result serialises the merged base.
 */
#include "uPdfPageChunks.h"
#include "uPdfiumEngine.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QCryptographicHash>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// State behind TPageChunks and also written by TTakeBack: each TakeBack changes Base in place, and
// Added persists across chunks.
struct TPageChunks::TState {
  QByteArray BaseBytes;  // qpdf reads the whole document from them
  // Read from BaseBytes in memory, which is why those bytes are kept alongside it.
  std::unique_ptr<QPDF> Base;
  // Page dictionaries in document order; chunk entries are indices into this.
  std::vector<QPDFObjectHandle> BasePages;
  int BaseMax = 0;  // the highest object number of the whole document
  // Each chunk's page indices, in the order the constructor was given.
  QList<QList<int>> Chunks;
  std::map<int, qint64> ChunkEnds;  // chunk -> size of its file as the engine got it
  // Objects the engine added, known by their content, so that what every
  // chunk adds alike (the embedded font) is kept once.
  std::map<std::string, QPDFObjectHandle> Added;
  // True only when at least two chunks were formed.
  bool Usable = false;
};

namespace {

// Page keys the chunk's documents leave out: annotations and article beads
// name other pages, which would bring the whole document back into reach.
const std::set<std::string> kLeftOutKeys = {"/Parent", "/Annots", "/B"};

// Warnings are silenced, but parse errors still throw; every caller catches std::exception.
std::unique_ptr<QPDF> ReadPdf(const QByteArray &pdf) {
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  doc->processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
  return doc;
}

QByteArray ToBytes(const std::shared_ptr<Buffer> &buffer) {
  return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// The stream's bytes as stored, still encoded, so a copy keeps its filters valid.
std::string Raw(QPDFObjectHandle stream) {
  const std::shared_ptr<Buffer> data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

// Drops /Length, which can differ between two writings of the same data, before comparing.
std::string DictionaryText(QPDFObjectHandle dict) {
  QPDFObjectHandle copy = dict.shallowCopy();
  copy.removeKey("/Length");
  return copy.unparse();
}

// Non-streams compare by their resolved text, streams by dictionary text and raw bytes; TTakeBack
// uses this to keep a base object the engine wrote again unchanged.
bool SameObject(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isStream() != b.isStream()) return false;
  if (!a.isStream()) return a.unparseResolved() == b.unparseResolved();
  return DictionaryText(a.getDict()) == DictionaryText(b.getDict()) && Raw(a) == Raw(b);
}

// A small file holding a chunk's pages and every object they reach, each
// under its number in the whole document; the numbers of objects left out
// are simply free in its cross-reference table.
class TChunkFile {
public:
  TChunkFile() : Bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {}

  // For objects built as text rather than taken from the base; the number and generation are
  // written as given.
  void Add(int obj, int gen, const std::string &value) {
    Begin(obj, gen);
    Bytes += QByteArray::fromStdString(value) + "\nendobj\n";
  }

  // Adds every indirect object that value reaches, except other pages (and
  // through them the page tree and the rest of the document).
  void AddReachable(QPDFObjectHandle value, const std::set<QPDFObjGen> &chunkPages) {
    // A depth-first walk with an explicit stack; direct arrays and dictionaries are walked too, so
    // references nested inside them are found.
    std::vector<QPDFObjectHandle> pending{value};
    while (!pending.empty()) {
      QPDFObjectHandle h = pending.back();
      pending.pop_back();
      if (h.isIndirect()) {
        const QPDFObjGen og = h.getObjGen();
        // Chunk pages are written by ChunkDocument itself. The emplace also serves as the visited
        // check, reserving the number before anything is written, so reference cycles end.
        if (chunkPages.count(og) || !Offsets.emplace(og.getObj(), std::pair<qint64, int>{0, 0}).second) continue;
        if (IsPageNode(h)) {
          // Any other page or page-tree node gives up its reservation, so its number stays free in
          // the table.
          Offsets.erase(og.getObj());
          continue;
        }
        Write(h);
      }
      // A stream's references can only sit in its dictionary; its data is not searched.
      if (h.isStream()) h = h.getDict();
      if (h.isArray())
        for (const QPDFObjectHandle &item : h.getArrayAsVector()) pending.push_back(item);
      if (h.isDictionary())
        for (const std::string &key : h.getKeys()) pending.push_back(h.getKey(key));
    }
  }

  // size becomes /Size, one past the highest number. Offsets is ordered, so the table lists the
  // written objects in ascending order, one subsection each, and every number missing from it
  // counts as free.
  QByteArray Finish(int size, int catalog) {
    const qint64 xref = Bytes.size();
    Bytes += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto &[obj, place] : Offsets)
      Bytes += QByteArray::number(obj) + " 1\n" + QByteArray::number(place.first).rightJustified(10, '0') + ' ' +
               QByteArray::number(place.second).rightJustified(5, '0') + " n \n";
    Bytes += "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + QByteArray::number(catalog) +
             " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return Bytes;
  }

private:
  // Matches both leaf pages and intermediate page-tree nodes by their /Type.
  static bool IsPageNode(QPDFObjectHandle h) {
    if (!h.isDictionary()) return false;
    QPDFObjectHandle type = h.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
  }

  void Begin(int obj, int gen) {
    // The offset is taken before the header is appended, so it points at the line that opens the
    // object.
    Offsets[obj] = {Bytes.size(), gen};
    Bytes += QByteArray::number(obj) + ' ' + QByteArray::number(gen) + " obj\n";
  }

  void Write(QPDFObjectHandle h) {
    Begin(h.getObjectID(), h.getGeneration());
    if (!h.isStream()) {
      // unparseResolved writes the object's value with nested references left as references, so
      // each object is written once under its own number.
      Bytes += QByteArray::fromStdString(h.unparseResolved()) + "\nendobj\n";
      return;
    }
    const std::string raw = Raw(h);
    QPDFObjectHandle dict = h.getDict().shallowCopy();
    // /Length is set to the raw data's size as a direct integer.
    dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qlonglong(raw.size())));
    Bytes += QByteArray::fromStdString(dict.unparse()) + "\nstream\n" + QByteArray::fromStdString(raw) +
             "\nendstream\nendobj\n";
  }

  QByteArray Bytes;
  std::map<int, std::pair<qint64, int>> Offsets;  // object -> offset, generation
};



// Copies what one chunk's engine document holds into the base document:
// objects the engine did not write are the base's own, objects it rewrote
// replace the base's, objects it added are added (once per content).
class TTakeBack {
public:
  // The chunk's cross-reference table is read once; chunkEnd is the length of the file the engine
  // was given.
  TTakeBack(TPageChunks::TState &state, QPDF &chunk, qint64 chunkEnd)
      : S(state), ChunkEnd(chunkEnd), Xref(chunk.getXRefTable()) {}

  // Memo maps chunk objects to their base results, so shared references stay shared. Numbers up to
  // BaseMax are base objects, and higher ones were added by the engine.
  QPDFObjectHandle Take(QPDFObjectHandle h) {
    if (!h.isIndirect()) return Direct(h);
    const QPDFObjGen og = h.getObjGen();
    if (const auto known = Memo.find(og); known != Memo.end()) return known->second;
    if (og.getObj() <= S.BaseMax) return Existing(h, og);
    return Added(h, og);
  }

private:
  // Rebuilds a direct value and takes every reference inside it; scalars are copied by parsing
  // their text.
  QPDFObjectHandle Direct(QPDFObjectHandle h) {
    if (h.isArray()) {
      QPDFObjectHandle array = QPDFObjectHandle::newArray();
      for (const QPDFObjectHandle &item : h.getArrayAsVector()) array.appendItem(Take(item));
      return array;
    }
    if (h.isDictionary()) {
      QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
      for (const std::string &key : h.getKeys()) dict.replaceKey(key, Take(h.getKey(key)));
      return dict;
    }
    // A stream can only be indirect, so meeting one here aborts the take-back.
    if (h.isStream()) throw std::runtime_error("direct stream");
    return QPDFObjectHandle::parse(h.unparse());
  }

  // Only in-use entries at or beyond ChunkEnd count as the engine's. For example, with a
  // 10,000-byte chunk file, an object at 10,250 was written by the engine, while one at 3,000 is
  // the chunk file's own.
  bool WrittenByEngine(const QPDFObjGen &og) const {
    const auto entry = Xref.find(og);
    return entry != Xref.end() && entry->second.getType() == 1 && entry->second.getOffset() >= ChunkEnd;
  }

  QPDFObjectHandle Existing(QPDFObjectHandle h, const QPDFObjGen &og) {
    QPDFObjectHandle base = S.Base->getObjectByObjGen(og);
    // Memoised before any recursion, so a reference cycle back to this object resolves to the base
    // handle.
    Memo[og] = base;
    if (!WrittenByEngine(og) || SameObject(h, base)) return base;
    if (h.isStream() && base.isStream()) {
      ReplaceStream(base, h);
    } else if (!h.isStream() && !base.isStream()) {
      // A rewritten non-stream is replaced whole, with its nested references taken.
      S.Base->replaceObject(og, Direct(h));
    } else {
      throw std::runtime_error("object changed kind");
    }
    return S.Base->getObjectByObjGen(og);
  }

  void ReplaceStream(QPDFObjectHandle target, QPDFObjectHandle source) {
    QPDFObjectHandle dict = source.getDict();
    // The data is copied raw along with its filters, so nothing is decoded or encoded again.
    target.replaceStreamData(Raw(source), Take(dict.getKey("/Filter")), Take(dict.getKey("/DecodeParms")));
    QPDFObjectHandle targetDict = target.getDict();
    // Keys the engine dropped are removed from the base dictionary, and the engine's other keys
    // are taken over, with /Length, /Filter and /DecodeParms handled apart.
    for (const std::string &key : targetDict.getKeys())
      if (!dict.hasKey(key) && key != "/Length") targetDict.removeKey(key);
    for (const std::string &key : dict.getKeys())
      if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") targetDict.replaceKey(key, Take(dict.getKey(key)));
  }

  QPDFObjectHandle Added(QPDFObjectHandle h, const QPDFObjGen &og) {
    // Recursion through Direct could reach the same added object again; that aborts instead of
    // looping.
    if (!InProgress.insert(og).second) throw std::runtime_error("cycle among added objects ");
    QPDFObjectHandle result;
    std::string key;
    if (h.isStream()) {
      QPDFObjectHandle dict = Direct(h.getDict());
      dict.removeKey("/Length");
      const std::string raw = Raw(h);
      // Direct has already mapped the dictionary's references into the base, so equal keys from
      // different chunks mean equal base content and reuse the object already added.
      key = "S" + dict.unparse() + "#" +
            QCryptographicHash::hash(QByteArray::fromRawData(raw.data(), qsizetype(raw.size())),
                                     QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
      if (const auto known = S.Added.find(key); known != S.Added.end()) {
        result = known->second;
      } else {
        result = S.Base->newStream();
        result.replaceStreamData(raw, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
        for (const std::string &name : dict.getKeys())
          if (name != "/Filter" && name != "/DecodeParms") result.getDict().replaceKey(name, dict.getKey(name));
      }
    } else {
      QPDFObjectHandle value = Direct(h);
      key = "O" + value.unparse();
      if (const auto known = S.Added.find(key); known != S.Added.end())
        result = known->second;
      else
        result = S.Base->makeIndirectObject(value);
    }
    // When the key already existed, emplace leaves the stored object in place.
    S.Added.emplace(key, result);
    InProgress.erase(og);
    Memo[og] = result;
    return result;
  }

  TPageChunks::TState &S;
  qint64 ChunkEnd;  // where the engine's update of the chunk's file begins
  std::map<QPDFObjGen, QPDFXRefEntry> Xref;
  std::map<QPDFObjGen, QPDFObjectHandle> Memo;
  std::set<QPDFObjGen> InProgress;
};

}  // namespace

TPageChunks::TPageChunks(const QByteArray &prepared, const QList<int> &pages, int chunkPages)
    : F(std::make_unique<TState>()) {
  // Nothing is chunked when the selection fits in one chunk or chunkPages is below 1; Usable then
  // stays false.
  if (pages.size() <= chunkPages || chunkPages < 1) return;
  try {
    F->BaseBytes = prepared;
    F->Base = ReadPdf(F->BaseBytes);
    // An encrypted base is never chunked.
    if (F->Base->isEncrypted()) return;
    // Inherited attributes are copied onto each page, so a chunk's page keeps them without the
    // original page tree.
    QPDFPageDocumentHelper(*F->Base).pushInheritedAttributesToPage();
    F->BasePages = F->Base->getAllPages();
    // The highest number in the table; chunk files give their catalog and page tree the two
    // numbers just above BaseMax.
    for (const auto &entry : F->Base->getXRefTable()) F->BaseMax = std::max(F->BaseMax, entry.first.getObj());
    // Attributes pushed down to the pages may have become new objects.
    F->BaseMax = std::max(F->BaseMax, int(F->Base->getObjectCount()));
  } catch (const std::exception &) {
    return;
  }
  const int count = int(F->BasePages.size());
  QList<int> chunk;
  for (const int page : pages) {
    // Out-of-range pages are skipped; duplicates are not removed.
    if (page < 0 || page >= count) continue;
    chunk.append(page);
    // Each full chunk is moved out; for example, 7 pages at 3 per chunk give chunks of 3, 3 and 1.
    if (chunk.size() == chunkPages) F->Chunks.append(std::exchange(chunk, {}));
  }
  if (!chunk.isEmpty()) F->Chunks.append(chunk);
  // A single chunk, for example when few selected pages are in range, leaves the object unusable.
  F->Usable = F->Chunks.size() > 1;
}

TPageChunks::~TPageChunks() = default;

bool TPageChunks::Usable() const { return F->Usable; }

int TPageChunks::Count() const { return int(F->Chunks.size()); }

// value() gives an empty list for an index out of range.
QList<int> TPageChunks::Pages(int chunk) const { return F->Chunks.value(chunk); }

// Any failure yields an empty array instead of an exception.
QByteArray TPageChunks::Document(int chunk) const {
  try {
    return ChunkDocument(chunk);
  } catch (const std::exception &) {
    return {};
  }
}

QByteArray TPageChunks::ChunkDocument(int chunk) const {
  // Numbers just above the base's, so they clash with no base object.
  const int catalog = F->BaseMax + 1;
  const int tree = F->BaseMax + 2;
  TChunkFile file;
  std::string kids;
  std::set<QPDFObjGen> chunkPages;
  for (const int index : F->Chunks.value(chunk)) chunkPages.insert(F->BasePages[size_t(index)].getObjGen());
  for (const int index : F->Chunks.value(chunk)) {
    QPDFObjectHandle page = F->BasePages[size_t(index)];
    // The kids name the pages by their whole-document references, for example "12 0 R".
    kids += page.unparse() + " ";
    QPDFObjectHandle copy = page.shallowCopy();
    for (const std::string &key : kLeftOutKeys) copy.removeKey(key);
    // substr(2) drops the copy's opening "<<", so its keys follow the new /Parent inside one
    // dictionary.
    file.Add(page.getObjectID(), page.getGeneration(),
             "<< /Parent " + std::to_string(tree) + " 0 R " + copy.unparse().substr(2));
    // Walks the copy, not the page, so the left-out keys bring nothing into the file.
    file.AddReachable(copy, chunkPages);
  }
  file.Add(catalog, 0, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  file.Add(tree, 0,
           "<< /Type /Pages /Count " + std::to_string(F->Chunks.value(chunk).size()) + " /Kids [ " + kids + "] >>");
  const QByteArray bytes = file.Finish(tree + 1, catalog);
  // Recorded for TakeBack, which treats anything the engine stored beyond this length as its own
  // writing.
  F->ChunkEnds[chunk] = bytes.size();
  return bytes;
}

bool TPageChunks::TakeBack(int chunk, const QByteArray &saved) {
  try {
    std::unique_ptr<QPDF> written = ReadPdf(saved);
    // Document must have run for this chunk first; otherwise at() throws and the method returns
    // false.
    TTakeBack take(*F, *written, F->ChunkEnds.at(chunk));
    for (const int index : F->Chunks.value(chunk)) {
      QPDFObjectHandle page = F->BasePages[size_t(index)];
      // The engine's version of the page, found under the same number the chunk file gave it.
      QPDFObjectHandle engines = written->getObjectByObjGen(page.getObjGen());
      if (!engines.isDictionary()) return false;
      for (const std::string &key : engines.getKeys())
        if (!kLeftOutKeys.count(key)) page.replaceKey(key, take.Take(engines.getKey(key)));
    }
    // On a later failure, pages already processed stay changed even though false is returned.
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

QByteArray TPageChunks::Result() const {
  try {
    // Streams are written as stored, neither compressed nor decoded; any failure gives an empty
    // array.
    QPDFWriter writer(*F->Base);
    writer.setOutputMemory();
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    return ToBytes(writer.getBufferSharedPointer());
  } catch (const std::exception &) {
    return {};
  }
}
