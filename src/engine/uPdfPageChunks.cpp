#include "uPdfPageChunks.h"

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

namespace {

// Page keys the chunk's documents leave out: annotations and article beads
// name other pages, which would bring the whole document back into reach.
const std::set<std::string> kLeftOutKeys = {"/Parent", "/Annots", "/B"};

std::unique_ptr<QPDF> ReadPdf(const QByteArray &pdf) {
  auto doc = std::make_unique<QPDF>();
  doc->setSuppressWarnings(true);
  doc->processMemoryFile("document", pdf.constData(), size_t(pdf.size()));
  return doc;
}

QByteArray ToBytes(const std::shared_ptr<Buffer> &buffer) {
  return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

// The document with stream data as it is, plain objects and a classic
// cross-reference table, so that an update can be appended to it.
QByteArray Written(QPDF &doc) {
  QPDFWriter writer(doc);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setObjectStreamMode(qpdf_o_disable);
  writer.write();
  return ToBytes(writer.getBufferSharedPointer());
}

qint64 LastStartXref(const QByteArray &pdf) {
  const qsizetype at = pdf.lastIndexOf("startxref");
  if (at < 0) throw std::runtime_error("no startxref");
  return pdf.mid(at + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
}

std::string Raw(QPDFObjectHandle stream) {
  const std::shared_ptr<Buffer> data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
}

std::string DictionaryText(QPDFObjectHandle dict) {
  QPDFObjectHandle copy = dict.shallowCopy();
  copy.removeKey("/Length");
  return copy.unparse();
}

bool SameObject(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isStream() != b.isStream()) return false;
  if (!a.isStream()) return a.unparseResolved() == b.unparseResolved();
  return DictionaryText(a.getDict()) == DictionaryText(b.getDict()) && Raw(a) == Raw(b);
}

}  // namespace

struct TPageChunks::TState {
  QByteArray BaseBytes;
  std::unique_ptr<QPDF> Base;
  std::vector<QPDFObjectHandle> BasePages;
  qint64 StartXref = 0;
  int BaseMax = 0;
  QList<QList<int>> Chunks;
  std::map<int, qint64> UpdateEnds;
  // Objects the engine added, known by their content, so that what every
  // chunk adds alike (the embedded font) is kept once.
  std::map<std::string, QPDFObjectHandle> Added;
  bool Usable = false;
};

// Copies what one chunk's engine document holds into the base document:
// objects the engine did not write are the base's own, objects it rewrote
// replace the base's, objects it added are added (once per content).
class TTakeBack {
public:
  TTakeBack(TPageChunks::TState &state, QPDF &chunk, qint64 updateEnd)
      : S(state), Chunk(chunk), UpdateEnd(updateEnd), Xref(chunk.getXRefTable()) {}

  QPDFObjectHandle Take(QPDFObjectHandle h) {
    if (!h.isIndirect()) return Direct(h);
    const QPDFObjectGen og = h.getObjGen();
    if (const auto known = Memo.find(og); known != Memo.end()) return known->second;
    if (og.getObj() <= S.BaseMax) return Existing(h, og);
    return Added(h, og);
  }

private:
  using QPDFObjectGen = QPDFObjGen;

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
    if (h.isStream()) throw std::runtime_error("direct stream");
    return QPDFObjectHandle::parse(h.unparse());
  }

  bool WrittenByEngine(const QPDFObjectGen &og) const {
    const auto entry = Xref.find(og);
    return entry != Xref.end() && entry->second.getType() == 1 && entry->second.getOffset() >= UpdateEnd;
  }

  QPDFObjectHandle Existing(QPDFObjectHandle h, const QPDFObjectGen &og) {
    QPDFObjectHandle base = S.Base->getObjectByObjGen(og);
    Memo[og] = base;
    if (!WrittenByEngine(og) || SameObject(h, base)) return base;
    if (h.isStream() && base.isStream()) {
      ReplaceStream(base, h);
    } else if (!h.isStream() && !base.isStream()) {
      S.Base->replaceObject(og, Direct(h));
    } else {
      throw std::runtime_error("object changed kind");
    }
    return S.Base->getObjectByObjGen(og);
  }

  void ReplaceStream(QPDFObjectHandle target, QPDFObjectHandle source) {
    QPDFObjectHandle dict = source.getDict();
    target.replaceStreamData(Raw(source), Take(dict.getKey("/Filter")), Take(dict.getKey("/DecodeParms")));
    QPDFObjectHandle targetDict = target.getDict();
    for (const std::string &key : targetDict.getKeys())
      if (!dict.hasKey(key) && key != "/Length") targetDict.removeKey(key);
    for (const std::string &key : dict.getKeys())
      if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") targetDict.replaceKey(key, Take(dict.getKey(key)));
  }

  QPDFObjectHandle Added(QPDFObjectHandle h, const QPDFObjectGen &og) {
    if (!InProgress.insert(og).second) throw std::runtime_error("cycle among added objects");
    QPDFObjectHandle result;
    std::string key;
    if (h.isStream()) {
      QPDFObjectHandle dict = Direct(h.getDict());
      dict.removeKey("/Length");
      const std::string raw = Raw(h);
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
    S.Added.emplace(key, result);
    InProgress.erase(og);
    Memo[og] = result;
    return result;
  }

  TPageChunks::TState &S;
  QPDF &Chunk;
  qint64 UpdateEnd;
  std::map<QPDFObjGen, QPDFXRefEntry> Xref;
  std::map<QPDFObjGen, QPDFObjectHandle> Memo;
  std::set<QPDFObjGen> InProgress;
};

TPageChunks::TPageChunks(const QByteArray &prepared, const QList<int> &pages, int chunkPages)
    : F(std::make_unique<TState>()) {
  if (pages.size() <= chunkPages || chunkPages < 1) return;
  try {
    std::unique_ptr<QPDF> source = ReadPdf(prepared);
    if (source->isEncrypted()) return;
    QPDFPageDocumentHelper(*source).pushInheritedAttributesToPage();
    F->BaseBytes = Written(*source);
    source.reset();
    F->Base = ReadPdf(F->BaseBytes);
    F->BasePages = F->Base->getAllPages();
    F->StartXref = LastStartXref(F->BaseBytes);
    for (const auto &entry : F->Base->getXRefTable()) F->BaseMax = std::max(F->BaseMax, entry.first.getObj());
  } catch (const std::exception &) {
    return;
  }
  const int count = int(F->BasePages.size());
  QList<int> chunk;
  for (const int page : pages) {
    if (page < 0 || page >= count) continue;
    chunk.append(page);
    if (chunk.size() == chunkPages) F->Chunks.append(std::exchange(chunk, {}));
  }
  if (!chunk.isEmpty()) F->Chunks.append(chunk);
  F->Usable = F->Chunks.size() > 1;
}

TPageChunks::~TPageChunks() = default;

bool TPageChunks::Usable() const { return F->Usable; }

int TPageChunks::Count() const { return int(F->Chunks.size()); }

QList<int> TPageChunks::Pages(int chunk) const { return F->Chunks.value(chunk); }

QByteArray TPageChunks::Document(int chunk) const {
  const int catalog = F->BaseMax + 1;
  const int tree = F->BaseMax + 2;
  const qint64 start = F->BaseBytes.size();
  QByteArray update;
  std::map<int, std::pair<qint64, int>> offsets;  // object -> offset, generation
  const auto add = [&](int obj, int gen, const std::string &value) {
    offsets[obj] = {start + update.size(), gen};
    update += QByteArray::number(obj) + ' ' + QByteArray::number(gen) + " obj\n" + QByteArray::fromStdString(value) +
              "\nendobj\n";
  };
  std::string kids;
  for (const int index : F->Chunks.value(chunk)) {
    QPDFObjectHandle page = F->BasePages[size_t(index)];
    kids += page.unparse() + " ";
    QPDFObjectHandle copy = page.shallowCopy();
    for (const std::string &key : kLeftOutKeys) copy.removeKey(key);
    add(page.getObjectID(), page.getGeneration(),
        "<< /Parent " + std::to_string(tree) + " 0 R " + copy.unparse().substr(2));
  }
  add(catalog, 0, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  add(tree, 0, "<< /Type /Pages /Count " + std::to_string(F->Chunks.value(chunk).size()) + " /Kids [ " + kids + "] >>");
  const qint64 xref = start + update.size();
  update += "xref\n0 1\n0000000000 65535 f \n";
  for (const auto &[obj, place] : offsets)
    update += QByteArray::number(obj) + " 1\n" + QByteArray::number(place.first).rightJustified(10, '0') + ' ' +
              QByteArray::number(place.second).rightJustified(5, '0') + " n \n";
  update += "trailer\n<< /Size " + QByteArray::number(tree + 1) + " /Root " + QByteArray::number(catalog) +
            " 0 R /Prev " + QByteArray::number(F->StartXref) + " >>\nstartxref\n" + QByteArray::number(xref) +
            "\n%%EOF\n";
  F->UpdateEnds[chunk] = start + update.size();
  return F->BaseBytes + update;
}

bool TPageChunks::TakeBack(int chunk, const QByteArray &saved) {
  try {
    std::unique_ptr<QPDF> written = ReadPdf(saved);
    TTakeBack take(*F, *written, F->UpdateEnds.at(chunk));
    for (const int index : F->Chunks.value(chunk)) {
      QPDFObjectHandle page = F->BasePages[size_t(index)];
      QPDFObjectHandle engines = written->getObjectByObjGen(page.getObjGen());
      if (!engines.isDictionary()) return false;
      for (const std::string &key : engines.getKeys())
        if (!kLeftOutKeys.count(key)) page.replaceKey(key, take.Take(engines.getKey(key)));
    }
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

QByteArray TPageChunks::Result() const {
  QPDFWriter writer(*F->Base);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.write();
  return ToBytes(writer.getBufferSharedPointer());
}
