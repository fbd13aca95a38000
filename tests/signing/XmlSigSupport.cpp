/*
 * Drives the xmlsec1 command-line tool as an outside judge: inputs go to temporary files, xmlsec1
 * runs as a child process, and the PreDigest and PreSigned buffers it prints under
 * --store-references and --store-signatures are cut from its standard output. XmlsecSign puts an
 * enveloped template before the root's end tag, writes the signer's key and certificate as PEM and
 * signs; XmlsecVerify checks a document against one given certificate. The trust-list builders
 * assemble XML and pass it through XmlsecSign, LocalTestLotl after cutting the fixture's old
 * signature out.
 */
#include "XmlSigSupport.h"

#include "TestSupport.h"
#include "uTrustList.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <openssl/pem.h>

namespace korvane::test::xmlsig {

namespace {

const char *const kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";

// Bytes between the first start and the next end after it; empty when either is missing. Example:
// "a[x]b" with "[" and "]" gives "x".
QByteArray Between(const QByteArray &text, const QByteArray &start, const QByteArray &end) {
  const qsizetype from = text.indexOf(start);
  if (from < 0) return {};
  const qsizetype begin = from + start.size();
  const qsizetype to = text.indexOf(end, begin);
  return to < 0 ? QByteArray() : text.mid(begin, to - begin);
}

// Runs xmlsec1 and reads its standard output (the buffers it stores).
QByteArray RunXmlsec(const QStringList &args, int &exitCode) {
  QProcess p;
  p.start(QStringLiteral("xmlsec1"), args);
  EXPECT_TRUE(p.waitForStarted(10000)) << "xmlsec1 is missing (scripts/setup.sh installs it)";
  EXPECT_TRUE(p.waitForFinished(60000));
  // A crash reports -1 so it never reads as success; only standard output is returned.
  exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput();
}

void ReadBuffers(const QByteArray &out, TXmlsecResult &result) {
  result.Output = out;
  // The newline before each end marker is left out of the buffer.
  result.PreDigest = Between(out, "== PreDigest data - start buffer:\n", "\n== PreDigest data - end buffer");
  result.PreSigned = Between(out, "== PreSigned data - start buffer:\n", "\n== PreSigned data - end buffer");
}

QString WriteTemp(const QString &name, const QByteArray &data) {
  const QString path = NewTempDir(QStringLiteral("xmlsec")) + '/' + name;
  WriteAll(path, data);
  return path;
}

QByteArray WithoutSignature(QByteArray xml) {
  const qsizetype start = xml.indexOf("<ds:Signature");
  // Cuts from the first signature start tag through the end of the first end tag; 15 is the length
  // of "</ds:Signature>".
  xml.remove(start, xml.indexOf("</ds:Signature>") + 15 - start);
  return xml;
}

}  // namespace

TXmlsecResult XmlsecVerify(const QByteArray &xml, const QByteArray &certDer) {
  const QString doc = WriteTemp(QStringLiteral("doc.xml"), xml);
  const QString cert = WriteTemp(QStringLiteral("cert.der"), certDer);
  int exitCode = -1;
  TXmlsecResult result;
  // key-name as the only enabled key data stops xmlsec1 from taking the key in KeyInfo, so only
  // the given certificate's key counts; --id-attr lets same-doc references reach the XAdES
  // SignedProperties by its Id.
  ReadBuffers(RunXmlsec({"--verify", "--enabled-key-data", "key-name", "--store-references", "--store-signatures",
                         "--enabled-reference-uris", "empty,same-doc", "--id-attr:Id",
                         QString::fromLatin1(kXadesNs) + QStringLiteral(":SignedProperties"), "--pubkey-cert-der",
                         cert, doc},
                        exitCode),
              result);
  // Verified is exit status 0 only.
  result.Verified = exitCode == 0;
  return result;
}

bool XmlsecVerifiesWithAny(const QByteArray &xml, const QList<QByteArray> &certs) {
  // Stops at the first certificate that verifies; an empty list gives false.
  for (const QByteArray &cert : certs)
    if (XmlsecVerify(xml, cert).Verified) return true;
  return false;
}

QByteArray SignatureTemplate(const char *signatureMethod, const char *digestMethod) {
  // URI="" covers the whole document and the enveloped transform removes the signature before
  // digesting; xmlsec1 fills the empty DigestValue, SignatureValue and X509Certificate.
  return QByteArray(
             "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
             "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
             "<ds:SignatureMethod Algorithm=\"") +
         signatureMethod +
         "\"/><ds:Reference URI=\"\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
         "<ds:DigestMethod Algorithm=\"" +
         digestMethod +
         "\"/><ds:DigestValue></ds:DigestValue></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
         "<ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature>";
}

QByteArray XmlsecSign(const QByteArray &document, const pki::TIssued &signer, const char *signatureMethod,
                      const char *digestMethod, TXmlsecResult *judged) {
  QByteArray xml = document;
  // The last "</" is taken as the root's end tag, so the document must end with it.
  const qsizetype rootEnd = xml.lastIndexOf("</");
  EXPECT_GE(rootEnd, 0);
  xml.insert(rootEnd, SignatureTemplate(signatureMethod, digestMethod));
  const QString folder = NewTempDir(QStringLiteral("xmlsign"));
  const QString keyPath = folder + QStringLiteral("/key.pem"), certPath = folder + QStringLiteral("/cert.pem");
  {
    // The BIO ends with this scope, before xmlsec1 reads the key file.
    ssl::TBio bio(BIO_new_file(QFile::encodeName(keyPath).constData(), "w"));
    EXPECT_EQ(PEM_write_bio_PrivateKey(bio.get(), signer.Key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  }
  pki::WritePem(certPath, {signer.Cert.get()});
  const QString in = folder + QStringLiteral("/in.xml"), out = folder + QStringLiteral("/out.xml");
  WriteAll(in, xml);
  int exitCode = -1;
  // Key and certificate given together let xmlsec1 fill the X509Certificate element.
  const QByteArray stdOut = RunXmlsec({"--sign", "--store-references", "--store-signatures", "--privkey-pem",
                                       keyPath + ',' + certPath, "--output", out, in},
                                      exitCode);
  EXPECT_EQ(exitCode, 0) << stdOut.left(2000).toStdString();
  if (judged) ReadBuffers(stdOut, *judged);
  // The signed document comes from the output file, not standard output.
  return ReadAll(out);
}

QByteArray TrustListFixture(const QString &name) {
  return ReadAll(Fixture(QStringLiteral("trusted-lists/") + name));
}

QList<QByteArray> AnnouncedCerts(const QString &locationSuffix) {
  // The first pointer whose URL ends with the suffix wins; none fails the test and gives an empty
  // list.
  for (const TTslPointer &p : TTrustList::ParsePointers(TrustListFixture(QStringLiteral("eu-lotl-250.xml"))))
    if (p.Url.endsWith(locationSuffix)) return p.Certs;
  ADD_FAILURE() << "no pointer for " << locationSuffix.toStdString();
  return {};
}

// A national list of our own, signed for the test, with one granted CA/QC and
// one granted TSA/QTST service.
QByteArray OwnTrustList(const QByteArray &caCert, const QByteArray &tsaCert, const pki::TIssued &signer) {
  // Each service gets its type appended to the TrstSvc base, its certificate in Base64 and granted
  // status.
  const auto service = [](const char *type, const QByteArray &cert) {
    return "<TSPService><ServiceInformation><ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/" + QByteArray(type) +
           "</ServiceTypeIdentifier><ServiceDigitalIdentity><DigitalId><X509Certificate>" + cert.toBase64() +
           "</X509Certificate></DigitalId></ServiceDigitalIdentity>"
           "<ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted</ServiceStatus>"
           "</ServiceInformation></TSPService>";
  };
  // Both services sit under one provider, signed with the default ECDSA-SHA256 and SHA-256 digest.
  return XmlsecSign("<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\"><TrustServiceProviderList>"
                    "<TrustServiceProvider><TSPServices>" +
                        service("Svctype/CA/QC", caCert) + service("Svctype/TSA/QTST", tsaCert) +
                        "</TSPServices></TrustServiceProvider></TrustServiceProviderList></TrustServiceStatusList>",
                    signer);
}

// The real LOTL with every location moved to the local server and the
// Austrian list's signers replaced by ours, signed again for the test.
QByteArray LocalTestLotl(const QString &base, const pki::TIssued &austrianSigner, const pki::TIssued &lotlSigner) {
  // The old signature goes first so the re-signed list carries only the new one.
  QByteArray xml = WithoutSignature(TrustListFixture(QStringLiteral("eu-lotl-250.xml")));
  const qsizetype at = xml.indexOf("https://www.signatur.rtr.at/currenttl.xml");
  const qsizetype pointer = xml.lastIndexOf("<OtherTSLPointer>", at);
  // From the Austrian location the code steps back to its pointer; 17 is the length of
  // "<X509Certificate>".
  const qsizetype certStart = xml.indexOf("<X509Certificate>", pointer) + 17;
  const qsizetype identitiesEnd = xml.indexOf("</ServiceDigitalIdentities>", pointer);
  const qsizetype lastCertEnd = xml.lastIndexOf("</X509Certificate>", identitiesEnd);
  // The span from the first certificate's content to the last one's end becomes one certificate,
  // so every certificate announced for that list is replaced by austrianSigner's alone.
  xml.replace(certStart, lastCertEnd - certStart, pki::Der(austrianSigner.Cert.get()).toBase64());
  static const QRegularExpression location(QStringLiteral("<TSLLocation>https?://[^/<]+"));
  const QString moved = QString::fromUtf8(xml).replace(location, QStringLiteral("<TSLLocation>") + base);
  return XmlsecSign(moved.toUtf8(), lotlSigner);
}

// The raw 32-byte digest, not hex.
QByteArray Sha256(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

}  // namespace korvane::test::xmlsig
