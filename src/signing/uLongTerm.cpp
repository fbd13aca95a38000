/*
 * Collects revocation evidence for every signature of a signed PDF and writes it as a DSS
 * dictionary in an incremental update, optionally followed by a document time stamp. TGatherer
 * follows each signer chain, and each time-stamp chain, asking about every certificate once, and
 * records certificates and answers in deduplicated lists. Each VRI entry refers to those lists by
 * index. AppendValidationData merges the lists with the arrays already in the DSS through
 * TExistingStore and MergedArray, appends only new streams, then rewrites the DSS and, when it is
 * new, the catalog.
 */
#include "uLongTerm.h"

#include "uFormat.h"
#include "uLang.h"
#include "uLog.h"
#include "uPdfSign.h"
#include "uPdfVerify.h"
#include "uTrustList.h"

#include <QCryptographicHash>
#include <QHash>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>

namespace {

// An indirect reference with generation 0, for example 12 becomes "12 0 R".
QByteArray Ref(int num) { return QByteArray::number(num) + " 0 R"; }

// Adds der to the list once; its index.
int AddOnce(QList<QByteArray> &list, const QByteArray &der) {
  // Compares whole byte arrays, so identical DER from two signatures lands at one index.
  const qsizetype at = list.indexOf(der);
  if (at >= 0) return int(at);
  list << der;
  return int(list.size() - 1);
}

void AddIndexOnce(QList<int> &indexes, int index) {
  if (!indexes.contains(index)) indexes << index;
}

// Gathers evidence, asking about each certificate once however many
// signatures share it.
class TGatherer {
public:
  // Trusted-list and TSA anchors together, so chains of both signatures and time-stamp tokens can
  // end there.
  TGatherer(TMissingAnswers missing, const std::atomic<bool> *cancel) : FMissing(missing), FCancel(cancel) {
    FAnchors = TTrustList::Certs() + TTrustList::TsaCerts();
  }

  // The chain of the CMS signer (a signature or a time-stamp token) into vri.
  void AddChain(const QByteArray &cms, TValidationData::TVri &vri) {
    const QList<TCertHandle> chain = ValidationChain(cms, FAnchors);
    // The chain plus the message's certificates are passed as candidates when evidence is fetched.
    const QList<TCertHandle> others = chain + CmsCertificates(cms);
    for (qsizetype i = 0; i < chain.size(); ++i) {
      AddIndexOnce(vri.Certs, AddOnce(FData.Certs, CertificateDer(chain[i].Cert())));
      // Evidence is asked for every certificate but the last, with the next one as its issuer; the
      // certificate that ends the chain gets none.
      if (i + 1 < chain.size()) AddEvidence(chain[i].Cert(), chain[i + 1].Cert(), others, vri);
    }
  }

  TValidationData Data() const { return FData; }
  QList<TValidationData::TVri> &Vris() { return FData.Vris; }

private:
  void AddEvidence(X509 *cert, X509 *issuer, const QList<TCertHandle> &others, TValidationData::TVri &vri) {
    const QByteArray der = CertificateDer(cert);
    auto found = FAsked.find(der);
    // Keyed by certificate DER, so a certificate shared by several signatures is fetched once.
    if (found == FAsked.end()) found = FAsked.insert(der, FetchRevocationEvidence(cert, issuer, others, FCancel));
    const TFetchedEvidence &evidence = found.value();
    // A certificate that had an address to ask but got neither answer fails the whole gathering
    // under Fail, and is only logged otherwise.
    if (evidence.Addressed && evidence.Ocsp.isEmpty() && evidence.Crl.isEmpty()) {
      const QString text = Format(MsgText(longtermmsg::kNoAnswer), {CertSubjectName(cert)});
      if (FMissing == TMissingAnswers::Fail) throw ELongTermError(text);
      LogFmt(QStringLiteral("PODPIS dlouhodobe udaje: %s"), {text});
    }
    if (!evidence.Ocsp.isEmpty()) AddIndexOnce(vri.Ocsps, AddOnce(FData.Ocsps, evidence.Ocsp));
    if (!evidence.Crl.isEmpty()) AddIndexOnce(vri.Crls, AddOnce(FData.Crls, evidence.Crl));
  }

  TMissingAnswers FMissing;
  const std::atomic<bool> *FCancel;
  QList<QByteArray> FAnchors;
  QHash<QByteArray, TFetchedEvidence> FAsked;
  TValidationData FData;
};

// ---- the store already in the file ----------------------------------------------

// The key and value texts of a dictionary text, in order.
QList<QPair<QByteArray, QByteArray>> DictEntries(const QByteArray &dict) {
  QList<QPair<QByteArray, QByteArray>> entries;
  // Only top-level names are read: the walk stops at the first entry that is not a name or whose
  // value ends nowhere. For "<< /A 1 /B [2] >>" it gives (/A, 1) and (/B, [2]).
  if (!dict.startsWith("<<")) return entries;
  qsizetype pos = 2;
  while (true) {
    pos = SkipSpace(dict, pos);
    if (pos >= dict.size() || dict[pos] != '/') break;
    const qsizetype keyEnd = ObjectEnd(dict, pos);
    const qsizetype valueEnd = ObjectEnd(dict, keyEnd);
    if (valueEnd <= keyEnd) break;
    entries << qMakePair(dict.mid(pos, keyEnd - pos).trimmed(), dict.mid(keyEnd, valueEnd - keyEnd).trimmed());
    pos = valueEnd;
  }
  return entries;
}

// One array of the existing store: the element texts and the decoded data
// of the streams they refer to (for telling what is there already).
struct TStoredArray {
  // Parallel lists: Data[i] is the decoded stream that Elements[i] refers to, or empty.
  QList<QByteArray> Elements;
  QList<QByteArray> Data;
};

// Holds a reference to the file, which must outlive it. QPDF parses the file only on the first
// stream lookup and is reused after that.
class TExistingStore {
public:
  TExistingStore(const TPdfFile &file, const QByteArray &dss) : FFile(file), FDss(dss) {}

  TStoredArray Array(const QByteArray &key) {
    TStoredArray array;
    // Without a DSS dictionary every array is empty.
    if (FDss.isEmpty()) return array;
    for (const QByteArray &element : PdfArrayElements(ResolveValue(FFile, DictValue(FDss, key)))) {
      array.Elements << element;
      array.Data << StreamData(element);
    }
    return array;
  }

private:
  // Empty for an element that is not a reference, for a non-stream or on any QPDF exception; such
  // an element then matches no new item.
  QByteArray StreamData(const QByteArray &ref) {
    const int num = RefNumber(ref);
    if (num < 0) return {};
    try {
      if (!FPdf) {
        FPdf = std::make_unique<QPDF>();
        FPdf->setSuppressWarnings(true);
        FPdf->processMemoryFile("dss", FFile.Data.constData(), size_t(FFile.Data.size()));
      }
      QPDFObjectHandle stream = FPdf->getObjectByID(num, GenerationOf(ref));
      if (!stream.isStream()) return {};
      const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
      return QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
    } catch (const std::exception &) {
      return {};
    }
  }

  static int GenerationOf(const QByteArray &ref) {
    const QList<QByteArray> parts = ref.simplified().split(' ');
    // The second token of "N G R"; 0 when it is missing.
    return parts.size() >= 2 ? parts[1].toInt() : 0;
  }

  const TPdfFile &FFile;
  QByteArray FDss;
  std::unique_ptr<QPDF> FPdf;
};

// The merged array of one kind: what the store holds, then each new item
// not already there as a stream of its own. refs receives the reference of
// every item of items, by index.
QByteArray MergedArray(const TStoredArray &stored, const QList<QByteArray> &items, TPdfUpdate &update,
                       const TPdfFile &file, int &next, QList<QByteArray> &refs) {
  // Stored elements stay first and in order. A new item equal to stored data reuses that element.
  // Otherwise it gets object number next and is appended. With two stored items, items [A, B]
  // where A equals stored item 1, and next 40, refs becomes [element 1, "40 0 R"], the array
  // becomes "[ e0 e1 40 0 R ]" and next becomes 41.
  QByteArray array = "[";
  for (const QByteArray &element : stored.Elements) array += ' ' + element;
  for (const QByteArray &item : items) {
    const qsizetype at = stored.Data.indexOf(item);
    if (at >= 0) {
      refs << stored.Elements[at];
      continue;
    }
    const int num = next++;
    // Written uncompressed, so Length is the item's byte count.
    AppendObject(update, file, num,
                 "<< /Length " + QByteArray::number(item.size()) + " >>\nstream\n" + item + "\nendstream");
    refs << Ref(num);
    array += ' ' + Ref(num);
  }
  return array + " ]";
}

QByteArray RefArray(const QList<int> &indexes, const QList<QByteArray> &refs) {
  QByteArray array = "[";
  // The indexes come from AddOnce over the same lists that produced refs, one ref per item, so
  // each lies within refs.
  for (const int index : indexes) array += ' ' + refs[index];
  return array + " ]";
}

QByteArray VriText(const TValidationData::TVri &vri, const QList<QByteArray> &certs, const QList<QByteArray> &ocsps,
                   const QList<QByteArray> &crls) {
  // A kind with no entries is left out of the dictionary.
  QByteArray text = "<< /Type /VRI";
  if (!vri.Certs.isEmpty()) text += " /Cert " + RefArray(vri.Certs, certs);
  if (!vri.Ocsps.isEmpty()) text += " /OCSP " + RefArray(vri.Ocsps, ocsps);
  if (!vri.Crls.isEmpty()) text += " /CRL " + RefArray(vri.Crls, crls);
  return text + " >>";
}

[[noreturn]] void Fail(int msg) { throw ELongTermError(MsgText(msg)); }

void RefuseEncrypted(const TPdfFile &file) {
  // Any /Encrypt entry in the trailer refuses the file.
  if (!DictValue(file.Trailer, "/Encrypt").isEmpty()) Fail(longtermmsg::kEncrypted);
}

QByteArray Extend(const TPdfFile &file, TLongTerm level, const QString &tsaUrl, TMissingAnswers missing) {
  // Checked before any evidence is fetched.
  if (level == TLongTerm::Lta && tsaUrl.trimmed().isEmpty()) Fail(longtermmsg::kNoTsa);
  QByteArray bytes = AppendValidationData(file, GatherValidationData(file, missing));
  // The file is parsed again so that the time stamp covers the update that was just appended.
  if (level == TLongTerm::Lta) bytes = AppendDocumentTimestamp(ParsePdfForUpdate(bytes), tsaUrl);
  return bytes;
}

}  // namespace

QByteArray VriKey(const QByteArray &contents) {
  // Uppercase hex of the SHA-1 of the Contents bytes as read, always 40 characters.
  return QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex().toUpper();
}

TValidationData GatherValidationData(const TPdfFile &file, TMissingAnswers missing, const std::atomic<bool> *cancel) {
  RefuseEncrypted(file);
  const TSignedState state = ReadSignedState(file);
  // A file without signatures is an error, not an empty result.
  if (state.Values.isEmpty()) Fail(longtermmsg::kNothingSigned);
  TGatherer gatherer(missing, cancel);
  for (const TSignedValue &value : state.Values) {
    TValidationData::TVri vri;
    vri.Key = VriKey(value.Contents);
    // The padding after the DER in Contents is stripped before parsing.
    const QByteArray cms = CmsWithoutPadding(value.Contents);
    gatherer.AddChain(cms, vri);
    // The authority of a signature's time stamp is validated the same way.
    if (!value.DocTimestamp)
      for (const QByteArray &token : SignatureTimestampTokens(cms)) gatherer.AddChain(token, vri);
    // An entry is added even when nothing was gathered for it.
    gatherer.Vris() << vri;
  }
  return gatherer.Data();
}

QByteArray AppendValidationData(const TPdfFile &file, const TValidationData &data) {
  RefuseEncrypted(file);
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) throw EPdfRawError(QString::fromUtf8("Soubor PDF je poškozený (chybí katalog)."));
  QByteArray catalog = ReadObject(file, catalogNum);
  const QByteArray dssValue = DictValue(catalog, "/DSS");
  const int dssNum = RefNumber(dssValue);
  // The DSS may be inline or a reference; a value that is not a dictionary is treated as absent.
  QByteArray dss = dssValue.isEmpty() ? QByteArray() : ResolveValue(file, dssValue);
  if (!dss.startsWith("<<")) dss.clear();

  TExistingStore store(file, dss);
  TPdfUpdate update;
  // New objects are numbered from file.Offsets.size() upward; next is shared by the three merges,
  // in that order.
  int next = int(file.Offsets.size());
  QList<QByteArray> certRefs, ocspRefs, crlRefs;
  const QByteArray certs = MergedArray(store.Array("/Certs"), data.Certs, update, file, next, certRefs);
  const QByteArray ocsps = MergedArray(store.Array("/OCSPs"), data.Ocsps, update, file, next, ocspRefs);
  const QByteArray crls = MergedArray(store.Array("/CRLs"), data.Crls, update, file, next, crlRefs);

  // Entries a signature already has are left as they are.
  QByteArray vri = "<<";
  QList<QByteArray> keys;
  const QByteArray storedVri = dss.isEmpty() ? QByteArray() : ResolveValue(file, DictValue(dss, "/VRI"));
  // Stored VRI entries are copied as they are, and a new entry is added only for a key not already
  // present.
  for (const auto &[key, value] : DictEntries(storedVri)) {
    keys << key;
    vri += ' ' + key + ' ' + value;
  }
  for (const TValidationData::TVri &entry : data.Vris) {
    const QByteArray key = '/' + entry.Key;
    if (keys.contains(key)) continue;
    keys << key;
    vri += ' ' + key + ' ' + VriText(entry, certRefs, ocspRefs, crlRefs);
  }
  vri += " >>";

  QByteArray text = "<< /Type /DSS /Certs " + certs + " /OCSPs " + ocsps + " /CRLs " + crls + " /VRI " + vri;
  // Keys the rebuilt dictionary does not produce are carried over unchanged.
  for (const auto &[key, value] : DictEntries(dss))
    if (key != "/Type" && key != "/Certs" && key != "/OCSPs" && key != "/CRLs" && key != "/VRI")
      text += ' ' + key + ' ' + value;
  text += " >>";
  // An indirect DSS is replaced under its own number. An inline or missing one becomes a new
  // object, and the catalog is rewritten to refer to it.
  if (dssNum >= 0) {
    AppendObject(update, file, dssNum, text);
  } else {
    const int num = next++;
    AppendObject(update, file, num, text);
    catalog = SetDictEntry(catalog, "/DSS", Ref(num));
    AppendObject(update, file, catalogNum, catalog);
  }
  return BuildIncrementalUpdate(file, update);
}

QByteArray AppendDocumentTimestamp(const TPdfFile &file, const QString &tsaUrl) {
  TSignOptions options;
  options.DocTimestamp = true;
  // The two byte ranges around the signature slot go to the TSA, and its token becomes the
  // signature value.
  return BuildSignedPdf(file, options, [tsaUrl](const QByteArray &range1, const QByteArray &range2) {
    return RequestDocumentTimestamp(range1, range2, tsaUrl);
  });
}

QByteArray ExtendSignedPdf(const QByteArray &pdf, TLongTerm level, const QString &tsaUrl, TMissingAnswers missing) {
  // None returns the input bytes unchanged.
  if (level == TLongTerm::None) return pdf;
  return Extend(ParsePdfForUpdate(pdf), level, tsaUrl, missing);
}

void ExtendSignedFile(const QString &source, const QString &target, TLongTerm level, const QString &tsaUrl) {
  const TPdfFile file = ReadPdfForUpdate(source);
  // Files use Skip, so certificates that got no answer are only logged.
  WritePdfBytes(target, level == TLongTerm::None ? file.Data : Extend(file, level, tsaUrl, TMissingAnswers::Skip));
}
