// Exclusive canonical XML and the enveloped-signature check, judged by
// xmlsec1 on documents made here and on the real EU trusted lists.

#include "XmlSigSupport.h"

#include "uTrustList.h"
#include "uXmlDSig.h"

#include <QCryptographicHash>

#include <random>

#include <openssl/ec.h>
#include <openssl/rsa.h>

using namespace korvane::test::pki;
using namespace korvane::test::xmlsig;

namespace {

// Wraps TXmlCanon in the order it needs: construct with the input and mode, Run, then read Ok and
// Bytes. The ok flag is optional, so callers that only want the bytes, or only want to feed input
// through the reader, can leave it null.
QByteArray Canonical(const QByteArray &xml, TC14NMode mode = TC14NMode::cmDocument, bool *ok = nullptr) {
  TXmlCanon canon(xml, mode);
  canon.Run();
  if (ok) *ok = canon.Ok();
  return canon.Bytes();
}

// The certificate and key are made once, on the first call, and then shared by every test. The
// function-local static keeps the returned reference valid for the whole run, which the TAlgCase
// reference member below depends on.
const TIssued &EcSigner() {
  static const TIssued signer = MakeCert({.CommonName = QStringLiteral("XML podpis EC")});
  return signer;
}

const TIssued &RsaSigner() {
  static const TIssued signer = MakeCert({.CommonName = QStringLiteral("XML podpis RSA"), .Key = TKeyKind::Rsa});
  return signer;
}

// DER bytes of the issued certificate, in the form the verifier takes as an allowed signer.
QByteArray DerOf(const TIssued &issued) { return Der(issued.Cert.get()); }

// The document with its content changed after signing: one more service
// element inside the root, just before the signature.
QByteArray WithPlantedElement(const QByteArray &xml, const QByteArray &element, const QByteArray &before) {
  // Inserts the element in front of the first occurrence of the marker. A missing marker is
  // recorded as a non-fatal failure, and the copy is still returned.
  QByteArray out = xml;
  const qsizetype at = out.indexOf(before);
  EXPECT_GE(at, 0);
  out.insert(at, element);
  return out;
}

}  // namespace

// ---- canonical form --------------------------------------------------------------------

struct TCanonCase {
  // Label shown through SCOPED_TRACE when a case fails.
  const char *Name;
  // Raw document, fed both to the canonicalizer and, with a signature, to xmlsec1.
  const char *Input;
  // Exact canonical bytes expected, which are also the signed text the verifier should report.
  const char *Expected;
};

// Each document is also signed by xmlsec1, which must have digested exactly
// the same bytes.
TEST(XmlCanon, DocumentsComeOutAsXmlsecDigestsThem) {
  // Each case isolates one canonicalization rule: empty-tag expansion, attribute order by
  // namespace URI, declarations emitted only where used and not already in scope, reference and
  // escape handling, and dropping comments, the XML declaration and text outside the root.
  const TCanonCase cases[] = {
      {"empty element", "<r><e/></r>", "<r><e></e></r>"},
      {"attributes by namespace, not prefix",
       "<r xmlns:b=\"urn:a\" xmlns:a=\"urn:b\"><e a:x=\"1\" b:y=\"2\" c=\"3\"/></r>",
       "<r><e xmlns:a=\"urn:b\" xmlns:b=\"urn:a\" c=\"3\" b:y=\"2\" a:x=\"1\"></e></r>"},
      {"same prefix, same namespace", "<p:r xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:p\"/></p:r>",
       "<p:r xmlns:p=\"urn:p\"><p:c></p:c></p:r>"},
      {"same prefix, other namespace", "<p:r xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:q\"/></p:r>",
       "<p:r xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:q\"></p:c></p:r>"},
      {"declarations move to where they are used",
       "<r xmlns:u=\"urn:u\" xmlns:v=\"urn:v\" xmlns:w=\"urn:w\"><u:c v:a=\"1\"><u:d/></u:c></r>",
       "<r><u:c xmlns:u=\"urn:u\" xmlns:v=\"urn:v\" v:a=\"1\"><u:d></u:d></u:c></r>"},
      {"default namespace and its removal", "<r xmlns=\"urn:a\"><c/><d xmlns=\"\"><e/></d></r>",
       "<r xmlns=\"urn:a\"><c></c><d xmlns=\"\"><e></e></d></r>"},
      {"no xmlns=\"\" without a default", "<r><c xmlns=\"\"/></r>", "<r><c></c></r>"},
      {"character references", "<r a=\"&#x41;&#65;&#x10437;\">&#x41;&#65;&#x10437;&#xe9;</r>",
       "<r a=\"AA\xF0\x90\x90\xB7\">AA\xF0\x90\x90\xB7\xC3\xA9</r>"},
      {"tab, line feed and carriage return in attributes",
       "<r a=\"1&#9;2\t3\" b=\"x&#10;y\nz\" c=\"&#13;\"></r>", "<r a=\"1&#x9;2 3\" b=\"x&#xA;y z\" c=\"&#xD;\"></r>"},
      {"text escaping", "<r>a&gt;b&lt;c&amp;d\"e'f>g&#13;h\r\ni&quot;&apos;</r>",
       "<r>a&gt;b&lt;c&amp;d\"e'f&gt;g&#xD;h\ni\"'</r>"},
      {"attribute escaping", "<r a='x\"y&lt;z>&amp;'></r>", "<r a=\"x&quot;y&lt;z>&amp;\"></r>"},
      {"xml namespace attributes sort last", "<r xml:lang=\"cs\" b=\"1\"></r>", "<r b=\"1\" xml:lang=\"cs\"></r>"},
      {"CDATA becomes text", "<r><![CDATA[<&>]]&#65;]]></r>", "<r>&lt;&amp;&gt;]]&amp;#65;</r>"},
      {"comments and the declaration go, instructions stay",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a --><?top  x ?><r><!-- b --><?pi   data?>t</r>",
       "<?top x ?>\n<r><?pi data?>t</r>"},
      {"blanks inside tags", "<r\n  a = \"1\"\tb='2'\n><c\n/></r\n>", "<r a=\"1\" b=\"2\"><c></c></r>"},
      {"text outside the root", "\n\n<r> x </r>\n\n", "<r> x </r>"},
  };
  for (const TCanonCase &c : cases) {
    SCOPED_TRACE(c.Name);
    bool ok = false;
    // The mode is spelled out only because ok is the third parameter.
    EXPECT_EQ(Canonical(c.Input, TC14NMode::cmDocument, &ok), QByteArray(c.Expected));
    EXPECT_TRUE(ok);
    // The same document with a signature: what xmlsec1 digests and signs is
    // what we canonicalize, and its signature is believed.
    TXmlsecResult judged;
    // The same document with an unsigned template added as the last child of the root.
    // lastIndexOf("</") finds the root's closing tag, also when trailing blanks follow it or a
    // line break sits inside it.
    const QByteArray withTemplate = [&] {
      QByteArray xml(c.Input);
      xml.insert(xml.lastIndexOf("</"), SignatureTemplate(kEcdsaSha256, kDigestSha256));
      return xml;
    }();
    const QByteArray signedXml = XmlsecSign(c.Input, EcSigner(), kEcdsaSha256, kDigestSha256, &judged);
    // Document mode must leave the signature element out. The template-only copy and the signed
    // copy must therefore canonicalize to the same bytes that xmlsec1 digested.
    EXPECT_EQ(Canonical(withTemplate), judged.PreDigest);
    EXPECT_EQ(Canonical(signedXml), judged.PreDigest);
    // SignedInfo mode yields the bytes that the signature value covers.
    EXPECT_EQ(Canonical(signedXml, TC14NMode::cmSignedInfo), judged.PreSigned);
    QByteArray believed;
    EXPECT_TRUE(VerifyTslSignature(signedXml, {DerOf(EcSigner())}, &believed));
    // The signed text the verifier reports must be the canonical document without its signature.
    EXPECT_EQ(believed, QByteArray(c.Expected));
  }
}

TEST(XmlCanon, UnknownEntityKeepsItsText) {
  // References that are not predefined, not valid hex, or beyond the Unicode range (0x110000), and
  // a bare ampersand, are not rejected. Each stays as literal text, with its & escaped as &amp;.
  EXPECT_EQ(Canonical("<r a=\"&nbsp;\">&nbsp;&#xZZ;&#x110000;&toolongnameforanentity; & x</r>"),
            QByteArray("<r a=\"&amp;nbsp;\">&amp;nbsp;&amp;#xZZ;&amp;#x110000;&amp;toolongnameforanentity; &amp; x</r>"));
}

TEST(XmlCanon, MalformedInputIsRefused) {
  // Covers a DTD with an entity, bad nesting, unclosed or unopened tags, unterminated quotes,
  // comments, CDATA and instructions, two roots, and empty input.
  const char *const cases[] = {
      "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
      "<r><a></r></a>",
      "<r>",
      "</r>",
      "<r></r></s>",
      "<r",
      "<r a=\"x></r>",
      "<r><!-- open </r>",
      "<r><![CDATA[ open </r>",
      "<r><?pi open </r>",
      "<r/><s/>",
      "",
  };
  for (const char *input : cases) {
    bool ok = true;
    Canonical(input, TC14NMode::cmDocument, &ok);
    EXPECT_FALSE(ok) << input;
  }
}

// Every cut of a signed document is refused, and so is (almost) every changed
// byte; none of them trips the reader.
TEST(XmlCanon, CutAndChangedDocumentsAreRefused) {
  // The document mixes a default namespace, a prefix, references, CDATA, a comment and an
  // instruction, so cuts and changes land in every kind of construct.
  const QByteArray xml = XmlsecSign("<r xmlns=\"urn:a\" xmlns:p=\"urn:p\"><p:e a=\"&amp;&#x41;\">t<![CDATA[x]]><!--c--><?p d?></p:e></r>",
                                    EcSigner());
  const QList<QByteArray> signer{DerOf(EcSigner())};
  ASSERT_TRUE(VerifyTslSignature(xml, signer));
  // Lengths run from 0 up to the offset of "</r>" inclusive. Every prefix therefore lacks at least
  // the root's closing tag and must be refused.
  for (qsizetype length = 0; length <= xml.lastIndexOf("</r>"); ++length)
    EXPECT_FALSE(VerifyTslSignature(xml.left(length), signer)) << length;
  // A fixed seed makes the 2000 rounds the same on every run, so a failing count can be
  // reproduced.
  std::mt19937 random(26);
  int believed = 0;
  for (int round = 0; round < 2000; ++round) {
    QByteArray changed = xml;
    // Each round overwrites 1 to 3 random positions with characters from the 16-entry table. These
    // are markup characters, a blank, a line feed, letters and NUL bytes, chosen to break the
    // syntax rather than only the digest.
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
      changed[random() % changed.size()] = "<>&;\"'/=:# \nax\0"[random() % 16];
    if (VerifyTslSignature(changed, signer)) ++believed;
    // The changed bytes also go through both canonicalizer modes directly. The results are
    // ignored; the point is only that the reader survives any input.
    for (const TC14NMode mode : {TC14NMode::cmDocument, TC14NMode::cmSignedInfo}) Canonical(changed, mode);
  }
  // Only changes the canonical form does not see (blanks inside tags, quote
  // kinds, the certificate's line breaks) keep the signature.
  EXPECT_LT(believed, 200);
}

// ---- the real trusted lists -----------------------------------------------------------------

struct TFixtureCase {
  const char *File;
  // A non-empty value selects the certificates announced for that location. The empty string falls
  // through to the built-in LOTL signer set.
  const char *Signers;  // the pointer's location suffix, or "" for the LOTL's own signers
  // Expected verdict, which xmlsec1 must reach as well.
  bool Believed;
};

TEST(TslSignature, RealListsAreJudgedLikeXmlsec) {
  const TFixtureCase cases[] = {
      {"CZ.xml", "/publ/TSL_CZ.xtsl", true},
      {"SK.xml", "/kca/tsl/tsl.xml", true},
      {"PL.xml", "/tsl/PL_TSL.xml", true},
      {"eu-lotl-250.xml", "", true},
      {"CZ_no-sig.xml", "/publ/TSL_CZ.xtsl", false},
      {"CZ_two-sigs.xml", "/publ/TSL_CZ.xtsl", false},
      {"sk-tl-altered-tsp.xml", "/kca/tsl/tsl.xml", false},
      {"eu-lotl-no-sig.xml", "", false},
      {"eu-lotl-broken-sig.xml", "", false},
  };
  for (const TFixtureCase &c : cases) {
    SCOPED_TRACE(c.File);
    // The fixtures cover genuine national lists and the LOTL, along with copies without a
    // signature, with two signatures, with altered content, and with a broken signature.
    const QByteArray xml = TrustListFixture(QString::fromLatin1(c.File));
    const QList<QByteArray> certs =
        *c.Signers ? AnnouncedCerts(QString::fromLatin1(c.Signers)) : TTrustList::BuiltInLotlSigners();
    ASSERT_FALSE(certs.isEmpty());
    QByteArray signedText;
    EXPECT_EQ(VerifyTslSignature(xml, certs, &signedText), c.Believed);
    // A refused list must report no signed text, and a believed one must report some.
    EXPECT_EQ(signedText.isEmpty(), !c.Believed);
    // Byte for byte what xmlsec1 digests and signs with the certificate it
    // verifies the list with.
    bool xmlsecVerified = false;
    // Only certificates that xmlsec1 itself verifies with are compared. For every one of them, the
    // reported signed text must match xmlsec1's pre-digest bytes exactly, with SHA-256 hex printed
    // on mismatch to keep the output short.
    for (const QByteArray &cert : certs) {
      const TXmlsecResult judged = XmlsecVerify(xml, cert);
      if (!judged.Verified) continue;
      xmlsecVerified = true;
      EXPECT_TRUE(signedText == judged.PreDigest) << Sha256(signedText).toHex().constData() << " vs "
                                                  << Sha256(judged.PreDigest).toHex().constData();
      EXPECT_EQ(Canonical(xml, TC14NMode::cmSignedInfo), judged.PreSigned);
    }
    // The verifier and xmlsec1 must agree on every fixture, in both directions.
    EXPECT_EQ(xmlsecVerified, c.Believed);
  }
}

TEST(TslSignature, OnlyAllowedCertificatesAreBelieved) {
  const QByteArray cz = TrustListFixture(QStringLiteral("CZ.xml"));
  // An empty allowed set believes nothing, even for a genuine list.
  EXPECT_FALSE(VerifyTslSignature(cz, {}));
  EXPECT_FALSE(VerifyTslSignature(cz, AnnouncedCerts(QStringLiteral("/kca/tsl/tsl.xml"))));
  EXPECT_FALSE(VerifyTslSignature(cz, {DerOf(EcSigner()), DerOf(RsaSigner())}));
  // A genuine signer anywhere in the allowed list is enough. Extra unrelated certificates do not
  // spoil it.
  EXPECT_TRUE(VerifyTslSignature(cz, QList<QByteArray>{DerOf(EcSigner())} +
                                         AnnouncedCerts(QStringLiteral("/publ/TSL_CZ.xtsl"))));
}

TEST(TslSignature, AlgorithmsOfTheProfile) {
  struct TAlgCase {
    const char *Method;
    const char *Digest;
    // Bound to the static signers, which outlive the array.
    const TIssued &Signer;
    bool Believed;
  };
  const TAlgCase cases[] = {
      {kEcdsaSha256, kDigestSha256, EcSigner(), true},
      {kEcdsaSha384, kDigestSha512, EcSigner(), true},
      {kRsaSha256, kDigestSha256, RsaSigner(), true},
      {kRsaSha384, kDigestSha256, RsaSigner(), true},
      {kRsaSha512, kDigestSha512, RsaSigner(), true},
      // SHA-1 digests are refused even when correct.
      {kRsaSha256, kDigestSha1, RsaSigner(), false},
      {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", kDigestSha256, RsaSigner(), false},
  };
  const QByteArray document = "<List xmlns=\"urn:list\"><Item>1</Item></List>";
  for (const TAlgCase &c : cases) {
    SCOPED_TRACE(c.Method);
    SCOPED_TRACE(c.Digest);
    const QByteArray xml = XmlsecSign(document, c.Signer, c.Method, c.Digest);
    // xmlsec1 accepts every case, including the SHA-1 ones. A false verdict therefore comes from
    // the algorithm profile, not from a bad signature.
    EXPECT_TRUE(XmlsecVerify(xml, DerOf(c.Signer)).Verified);
    EXPECT_EQ(VerifyTslSignature(xml, {DerOf(c.Signer)}), c.Believed);
  }
}

// RSA-PSS (which xmlsec1 1.2 does not make): the SignedInfo of an RSA
// signature is changed to PSS and signed again with OpenSSL.
TEST(TslSignature, PssSignatureIsBelieved) {
  QByteArray xml = XmlsecSign("<List><Item>1</Item></List>", RsaSigner(), kRsaSha256, kDigestSha256);
  // Rewrites the SignatureMethod URI. This changes the SignedInfo bytes and makes the existing RSA
  // value stale, so it has to happen before the digest below is taken.
  xml.replace(kRsaSha256, "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1");
  // The digest of the rewritten SignedInfo is what the new PSS value must cover.
  const QByteArray digest = Sha256(Canonical(xml, TC14NMode::cmSignedInfo));
  EVP_PKEY *key = RsaSigner().Key.get();
  std::unique_ptr<EVP_PKEY_CTX, korvane::ssl::TFree<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
  ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
  EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING);
  EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256());
  // A salt of 32 bytes, the SHA-256 digest length.
  EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), 32);
  // length goes in as the buffer capacity and comes back as the signature size. 512 bytes is
  // enough for keys up to 4096 bits.
  size_t length = 512;
  QByteArray signature(512, '\0');
  ASSERT_EQ(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(digest.constData()), digest.size()),
            1);
  signature.resize(static_cast<qsizetype>(length));
  // 19 is the length of "<ds:SignatureValue>", so start is the first byte of the old base64 value.
  const qsizetype start = xml.indexOf("<ds:SignatureValue>") + 19;
  xml.replace(start, xml.indexOf("</ds:SignatureValue>") - start, signature.toBase64());
  EXPECT_TRUE(VerifyTslSignature(xml, {DerOf(RsaSigner())}));
  // The same bytes read as PKCS #1 v1.5 must fail. This shows the method URI really selects the
  // padding.
  xml.replace("sha256-rsa-MGF1", "rsa-sha256");  // the same value read as PKCS #1 v1.5
  EXPECT_FALSE(VerifyTslSignature(xml, {DerOf(RsaSigner())}));
}

// ---- what was signed, and only that -----------------------------------------------------------

// A granted CA service with a certificate of our own, as a national list
// writes it.
QByteArray PlantedService(const QByteArray &certDer) {
  // Builds a service of type CA/QC with status granted, carrying the given certificate, so a
  // parser that sees it would take that certificate as a CA.
  return "<TSPService><ServiceInformation>"
         "<ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/CA/QC</ServiceTypeIdentifier>"
         "<ServiceDigitalIdentity><DigitalId><X509Certificate>" +
         certDer.toBase64() +
         "</X509Certificate></DigitalId></ServiceDigitalIdentity>"
         "<ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</ServiceStatus>"
         "</ServiceInformation></TSPService>";
}

TEST(TslSignature, ServicesOutsideTheSignedTextAreNotRead) {
  const QByteArray planted = DerOf(EcSigner());
  const QByteArray cz = TrustListFixture(QStringLiteral("CZ.xml"));
  const QList<QByteArray> czSigners = AnnouncedCerts(QStringLiteral("/publ/TSL_CZ.xtsl"));
  const QByteArray service = PlantedService(planted);
  const QByteArray hidden[] = {
      // inside the signature, which the digest leaves out
      WithPlantedElement(cz, "<ds:Object>" + service + "</ds:Object>", "</ds:Signature>"),
      // in a comment, which canonical XML leaves out
      WithPlantedElement(cz, "<!--" + service + "-->", "<ds:Signature"),
  };
  for (const QByteArray &xml : hidden) {
    QByteArray signedText;
    // Both insertions are outside what the digest covers, so the genuine signature still verifies.
    ASSERT_TRUE(VerifyTslSignature(xml, czSigners, &signedText));
    // A tag search over the raw text would take it.
    EXPECT_TRUE(TTrustList::Parse(xml, kServiceCaQc).contains(planted));
    const QList<QByteArray> ca = TTrustList::Parse(signedText, kServiceCaQc);
    // Only the signed text is parsed here. It still yields 19 CA/QC certificates, and the planted
    // one is not among them.
    EXPECT_EQ(ca.size(), 19);
    EXPECT_FALSE(ca.contains(planted));
  }
}

// The parts checked must belong to the SignedInfo whose signature is checked:
// a second digest reference, or the genuine SignedInfo moved where the
// document text is, must not let an altered list through.
TEST(TslSignature, AmbiguousSignaturesAreRefused) {
  const QByteArray cz = TrustListFixture(QStringLiteral("CZ.xml"));
  const QList<QByteArray> czSigners = AnnouncedCerts(QStringLiteral("/publ/TSL_CZ.xtsl"));
  // The service goes inside TSPServices, in the signed content, so the genuine digest no longer
  // matches.
  const QByteArray altered = WithPlantedElement(cz, PlantedService(DerOf(EcSigner())), "</TSPServices>");
  const qsizetype infoStart = cz.indexOf("<ds:SignedInfo>");
  // 16 is the length of "</ds:SignedInfo>", so the slice spans the whole genuine SignedInfo
  // element.
  const QByteArray genuineInfo = cz.mid(infoStart, cz.indexOf("</ds:SignedInfo>") + 16 - infoStart);
  // A whole-document Reference whose digest matches the given document's canonical form. A
  // verifier that checks any Reference it finds, rather than those in the signed SignedInfo, would
  // accept it.
  const auto fakeReference = [](const QByteArray &document) {
    const QByteArray digest = Sha256(Canonical(document)).toBase64();
    return "<ds:Reference URI=\"\"><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
           "<ds:DigestValue>" +
           digest + "</ds:DigestValue></ds:Reference>";
  };
  // 1: a reference with the altered document's digest before the genuine SignedInfo.
  QByteArray first = altered;
  first.insert(first.indexOf("<ds:SignedInfo>"), fakeReference(altered));
  // 2: the genuine SignedInfo moved into the document text, and in its place
  // in the signature a SignedInfo naming the altered document's digest.
  QByteArray second = WithPlantedElement(
      altered, "<Copy xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" + genuineInfo + "</Copy>", "</TSPServices>");
  const QByteArray ownInfo = "<ds:SignedInfo><ds:SignatureMethod Algorithm=\"" + QByteArray(kRsaSha256) + "\"/>" +
                             fakeReference(second) + "</ds:SignedInfo>";
  // lastIndexOf picks the signature's own SignedInfo rather than the copy planted in the list
  // text.
  second.replace(second.lastIndexOf(genuineInfo), genuineInfo.size(), ownInfo);
  // 3: two SignatureValue elements.
  QByteArray third = cz;
  // A dummy value placed before the genuine one. Whichever one the verifier reads, the document
  // must be refused.
  third.insert(third.indexOf("<ds:SignatureValue>"), "<ds:SignatureValue>AAAA</ds:SignatureValue>");
  for (const QByteArray &xml : {first, second, third}) {
    EXPECT_FALSE(VerifyTslSignature(xml, czSigners));
    // xmlsec1 refuses all three as well, so the expected verdict matches the reference tool.
    EXPECT_FALSE(XmlsecVerifiesWithAny(xml, czSigners));
  }
}

// ---- raw signature values ----------------------------------------------------------------------

namespace {

// Signs an already computed digest. A zero rsaPadding leaves the padding unset, which the EC case
// uses. EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
// returning void.
QByteArray SignDigest(EVP_PKEY *key, const QByteArray &digest, const EVP_MD *md, int rsaPadding) {
  std::unique_ptr<EVP_PKEY_CTX, korvane::ssl::TFree<EVP_PKEY_CTX_free>> ctx(EVP_PKEY_CTX_new(key, nullptr));
  EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
  EVP_PKEY_CTX_set_signature_md(ctx.get(), md);
  if (rsaPadding) EVP_PKEY_CTX_set_rsa_padding(ctx.get(), rsaPadding);
  // A PSS salt as long as the digest, for example 48 bytes for SHA-384.
  if (rsaPadding == RSA_PKCS1_PSS_PADDING) EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), EVP_MD_get_size(md));
  // The buffer starts at 1024 bytes and is trimmed to the size reported back.
  size_t length = 1024;
  QByteArray out(1024, '\0');
  EXPECT_EQ(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                          reinterpret_cast<const unsigned char *>(digest.constData()), digest.size()),
            1);
  out.resize(static_cast<qsizetype>(length));
  return out;
}

// The r||s form of a DER ECDSA signature on P-256.
QByteArray RawEcdsa(const QByteArray &der) {
  // d2i_ECDSA_SIG advances p, so a copy of the data pointer is passed in.
  const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
  std::unique_ptr<ECDSA_SIG, korvane::ssl::TFree<ECDSA_SIG_free>> sig(d2i_ECDSA_SIG(nullptr, &p, der.size()));
  QByteArray raw(64, '\0');
  // BN_bn2binpad left-pads to 32 bytes, the P-256 field size, so r fills bytes 0..31 and s fills
  // 32..63. For example, a 31-byte r gets one leading zero byte.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char *>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char *>(raw.data()) + 32, 32);
  return raw;
}

}  // namespace

TEST(RawSignature, PaddingsAndHashes) {
  const QByteArray message = "podepsany obsah";
  const QByteArray d256 = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
  const QByteArray d384 = QCryptographicHash::hash(message, QCryptographicHash::Sha384);
  const QByteArray d512 = QCryptographicHash::hash(message, QCryptographicHash::Sha512);
  const QByteArray rsa = DerOf(RsaSigner()), ec = DerOf(EcSigner());
  EVP_PKEY *rsaKey = RsaSigner().Key.get();
  const QByteArray pkcs256 = SignDigest(rsaKey, d256, EVP_sha256(), RSA_PKCS1_PADDING);
  const QByteArray pkcs512 = SignDigest(rsaKey, d512, EVP_sha512(), RSA_PKCS1_PADDING);
  const QByteArray pss384 = SignDigest(rsaKey, d384, EVP_sha384(), RSA_PKCS1_PSS_PADDING);
  const QByteArray ecDer = SignDigest(EcSigner().Key.get(), d256, EVP_sha256(), 0);
  const QByteArray ecRaw = RawEcdsa(ecDer);
  QByteArray ecFlipped = ecRaw;
  // Byte 40 lies in the s half (bytes 32..63). Flipping its low bit must make the signature fail.
  ecFlipped[40] = static_cast<char>(ecFlipped[40] ^ 1);
  struct TCase {
    const char *Name;
    // References to locals of the test body, which outlive the cases array.
    const QByteArray &Cert;
    const QByteArray &Digest;
    const QByteArray &Signature;
    TSigPadding Padding;
    bool Valid;
  };
  // none is an empty signature, used for the last case.
  const QByteArray garbage = "not a certificate", none;
  // A 20-byte digest paired with a SHA-256 signature. It must be refused by its length.
  const QByteArray sha1 = QCryptographicHash::hash(message, QCryptographicHash::Sha1);
  const TCase cases[] = {
      {"pkcs1 sha256", rsa, d256, pkcs256, TSigPadding::spPkcs1, true},
      {"pkcs1 sha512", rsa, d512, pkcs512, TSigPadding::spPkcs1, true},
      {"pss sha384", rsa, d384, pss384, TSigPadding::spPss, true},
      {"ecdsa raw r||s", ec, d256, ecRaw, TSigPadding::spEcdsa, true},
      {"pkcs1 over another digest", rsa, d512, pkcs256, TSigPadding::spPkcs1, false},
      {"pss read as pkcs1", rsa, d384, pss384, TSigPadding::spPkcs1, false},
      {"pkcs1 read as pss", rsa, d256, pkcs256, TSigPadding::spPss, false},
      {"ecdsa in DER form", ec, d256, ecDer, TSigPadding::spEcdsa, false},
      {"ecdsa with a changed bit", ec, d256, ecFlipped, TSigPadding::spEcdsa, false},
      {"ecdsa with an RSA key", rsa, d256, ecRaw, TSigPadding::spEcdsa, false},
      {"pkcs1 with an EC key", ec, d256, pkcs256, TSigPadding::spPkcs1, false},
      {"SHA-1 digest length", rsa, sha1, pkcs256, TSigPadding::spPkcs1, false},
      {"not a certificate", garbage, d256, pkcs256, TSigPadding::spPkcs1, false},
      {"empty signature", rsa, d256, none, TSigPadding::spPkcs1, false},
  };
  // Each wrong pairing must fail: digest, padding, key type, signature encoding, certificate
  // bytes, and empty input.
  for (const TCase &c : cases) EXPECT_EQ(VerifyRawSignature(c.Cert, c.Digest, c.Signature, c.Padding), c.Valid) << c.Name;
}
