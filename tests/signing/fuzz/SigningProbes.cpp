/*
 * Runs the signing parsers over arbitrary bytes and turns each broken promise into a message. Each
 * check runs inside Guarded, where the program's own EKorvaneError is an accepted refusal and any
 * other exception becomes a problem that names the step. FirstProblem then returns the first
 * non-empty message, in the order the checks are listed. Every check reads only the bytes it is
 * given, and the two public probes share no state.
 */
#include "SigningProbes.h"

#include "uErrors.h"
#include "uTrustList.h"
#include "uCert.h"
#include "uXmlDSig.h"

#include <exception>
#include <functional>

namespace {

// Runs one step; the program's own errors are refusals, anything else breaks
// the promise never to raise a library's exception.
QString Guarded(const char *step, const std::function<QString()> &run) {
  try {
    return run();
  } catch (const EKorvaneError &) {
    // A refusal by the program itself counts as correct behaviour, so it yields no problem.
    return {};
  } catch (const std::exception &e) {
    return QStringLiteral("%1 raised %2").arg(QLatin1String(step), QString::fromUtf8(e.what()));
  } catch (...) {
    return QStringLiteral("%1 raised something").arg(QLatin1String(step));
  }
}

// All entries of the list have already been evaluated before this runs, so every step executes
// even when an earlier one found a problem.
QString FirstProblem(std::initializer_list<QString> problems) {
  for (const QString &problem : problems)
    if (!problem.isEmpty()) return problem;
  return {};
}

// Canonicalising the document form a second time must give the same bytes. Input refused on the
// first pass, or whose parts hold a signature value or a certificate, is skipped.
QString CanonicalFormIsStable(const QByteArray &bytes) {
  TXmlCanon first(bytes, TC14NMode::cmDocument);
  first.Run();
  if (!first.Ok() || !first.Parts().SignatureValue.isEmpty() || !first.Parts().CertB64.isEmpty()) return {};
  TXmlCanon second(first.Bytes(), TC14NMode::cmDocument);
  second.Run();
  if (!second.Ok()) return QStringLiteral("the canonical form is refused");
  if (second.Bytes() != first.Bytes()) return QStringLiteral("the canonical form changes when canonicalised again");
  return {};
}

QString TrustListReaders(const QByteArray &bytes) {
  TXmlCanon signedInfo(bytes, TC14NMode::cmSignedInfo);
  // The result of this run is not checked; only an exception from it counts.
  signedInfo.Run();
  // With an empty set of allowed signers, no signature may ever verify.
  if (VerifyTslSignature(bytes, {})) return QStringLiteral("a signature verified with no allowed signer");
  for (const char *service : {kServiceCaQc, kServiceTsaQtst})
    for (const QByteArray &cert : TTrustList::Parse(bytes, service))
      if (cert.isEmpty()) return QStringLiteral("an empty certificate was listed");
  for (const TTslPointer &pointer : TTrustList::ParsePointers(bytes))
    if (pointer.Url.isEmpty()) return QStringLiteral("a pointer without a location was listed");
  return {};
}

QString SignerAndCertificates(const QByteArray &bytes) {
  const TCertHandle signer = CertificateFromCms(bytes);
  const TSignerInfo info = SignerInfoFromCms(bytes);
  const QList<TCertHandle> certs = CmsCertificates(bytes);
  // A signer found with no certificate list read from the same bytes is a broken promise. The
  // signer info is read only to see whether it throws.
  if (signer.Cert() && certs.isEmpty()) return QStringLiteral("a signer without the certificates it came from");
  return {};
}

QString NothingUnsignedIsValid(const QByteArray &bytes) {
  // The two fixed parts stand for content the input cannot have signed, so any Valid or true
  // result below is a broken promise.
  const QByteArray part1("never"), part2(" signed");
  if (CheckDetachedCms(bytes, part1, part2) == TValueCheck::Valid)
    return QStringLiteral("a signature value held for bytes it never signed");
  if (VerifyDetachedSignature(bytes, part1, part2)) return QStringLiteral("a detached signature verified for other bytes");
  const TDocTimestampCheck stamp = CheckDocumentTimestamp(bytes, part1, part2);
  if (stamp.Check == TValueCheck::Valid && stamp.ImprintMatches)
    return QStringLiteral("a document time stamp held for bytes it never stamped");
  // These two results are discarded; only an exception from them counts.
  FindSignatureTimestamp(bytes, {});
  VerifiedCmsContent(bytes);
  return {};
}

}  // namespace

QString ProbeTrustListXml(const QByteArray &bytes) {
  return FirstProblem({Guarded("canonicalisation", [&] { return CanonicalFormIsStable(bytes); }),
                       Guarded("trusted list", [&] { return TrustListReaders(bytes); })});
}

QString ProbeCmsAndTimeStamp(const QByteArray &bytes) {
  return FirstProblem({Guarded("signer", [&] { return SignerAndCertificates(bytes); }),
                       Guarded("signature value", [&] { return NothingUnsignedIsValid(bytes); }),
                       Guarded("time-stamp answer", [&] {
                         // The parsed answer is discarded; this step fails only if parsing throws
                         // something other than the program's own error.
                         ParseTimestampResponse(bytes);
                         return QString();
                       })});
}
