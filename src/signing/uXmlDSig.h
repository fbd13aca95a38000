#pragma once

// Exclusive XML canonicalization without comments, and the check of the
// enveloped XML signature that guards every trusted list.
//
// The canonicalizer is self-contained: it reads no DTD (a document type
// declaration refuses the input), expands no entities other than the five
// predefined ones and character references, and works on the UTF-8 bytes of
// the document, so names and values are slices of the input.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

enum class TC14NMode {
  cmDocument,    // the whole document without the first XML-signature Signature element
  cmSignedInfo,  // only the SignedInfo child of the first Signature element
};

// One namespace declaration; an empty prefix is the default namespace.
struct TNsDecl {
  QByteArrayView Prefix;
  QByteArray Uri;
};

// One ordinary attribute, its value entity-decoded and normalized.
struct TAttr {
  QByteArrayView Prefix;
  QByteArrayView Local;
  QByteArray Uri;
  QByteArray Value;
};

// One open element; QName is the name as written.
struct TElem {
  QByteArrayView Prefix;
  QByteArrayView Local;
  QByteArrayView QName;
};

// What a cmDocument run collects from the left-out signature (raw texts).
struct TSigParts {
  QByteArray SigMethod;
  QByteArray DigestMethod;
  QByteArray DigestValue;
  QByteArray SignatureValue;
  QByteArray CertB64;
};

class TXmlCanon {
public:
  TXmlCanon(const QByteArray &xml, TC14NMode mode);
  void Run();
  // The canonical output (UTF-8).
  const QByteArray &Bytes() const { return FOut; }
  // False when the input was refused (not well-formed enough, a DOCTYPE, or
  // an ambiguous signature).
  bool Ok() const { return FOk; }
  const TSigParts &Parts() const { return FParts; }

private:
  enum TCapture { cpNone, cpDigestValue, cpSignatureValue, cpCertificate };

  bool OutputOn() const { return FSkipAt == 0 && (FMode == TC14NMode::cmDocument || FEmitAt > 0); }
  void Refuse() { FOk = false; }
  qsizetype TagEnd(qsizetype from) const;
  void OnText(qsizetype from, qsizetype to);
  void OnCData(qsizetype from, qsizetype to);
  void Capture(QByteArrayView text);
  void OnProcessingInstruction(qsizetype from, qsizetype to);
  void OnStartTag(QByteArrayView tag);
  void OnEndTag(QByteArrayView tag);
  bool ReadAttributes(QByteArrayView text, std::vector<TAttr> &attrs);
  QByteArray Resolve(QByteArrayView prefix) const;
  QByteArray LastRendered(QByteArrayView prefix) const;
  void WriteStartTag(const TElem &elem, std::vector<TAttr> &attrs);
  void Collect(const TElem &elem, const QByteArray &uri, const std::vector<TAttr> &attrs);
  void FindSignedInfo(const TElem &elem, const QByteArray &uri);

  QByteArray FXml;
  TC14NMode FMode;
  QByteArray FOut;
  // Namespace declarations in scope and those written, as flat stacks with
  // one start mark per open element.
  std::vector<TNsDecl> FScope;
  std::vector<size_t> FScopeMark;
  std::vector<TNsDecl> FRend;
  std::vector<size_t> FRendMark;
  std::vector<TElem> FElems;
  int FDepth = 0;
  int FSkipAt = 0;       // depth of the left-out Signature (cmDocument)
  int FSignatureAt = 0;  // depth of the first Signature (either mode)
  int FEmitAt = 0;       // depth of the emitted SignedInfo (cmSignedInfo)
  bool FSignatureSeen = false;
  bool FRootClosed = false;
  bool FDone = false;
  bool FOk = true;
  TSigParts FParts;
  TCapture FCapture = cpNone;
  int FSignedInfoAt = 0;  // depth of the SignedInfo inside the left-out Signature
  int FKeyInfoAt = 0;
  int FRefAt = 0;  // depth of the Reference with an empty URI
  // Each part is taken from one element only; see Collect.
  bool FSignedInfoSeen = false, FSignatureValueSeen = false, FKeyInfoSeen = false, FSigMethodSeen = false;
  bool FRefSeen = false, FDigestMethodSeen = false, FDigestValueSeen = false, FCertSeen = false;
};

// True when the document carries an enveloped signature whose certificate is
// byte for byte one of the allowed ones, whose SHA-2 digest matches the
// canonical document and whose signature value matches its SignedInfo. On
// success the canonical document (exactly the text the digest covers, without
// the signature) goes to signedXml. Never raises.
bool VerifyTslSignature(const QByteArray &xml, const QList<QByteArray> &allowedCerts,
                        QByteArray *signedXml = nullptr);
