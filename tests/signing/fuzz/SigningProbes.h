#pragma once

#include <QByteArray>
#include <QString>

// The parsers of outside signing data run over any bytes, each checked
// against what it promises; shared by the libFuzzer targets and the test that
// replays their seeds and regressions. Each returns a description of the
// first broken promise, or an empty text. The program's own errors (a
// refusal with a message) are fine; any other exception is not.

// Exclusive canonicalisation in both modes (a canonical form canonicalises to
// itself), the trusted-list signature check with no allowed signer (never
// true) and the trusted-list readers.
QString ProbeTrustListXml(const QByteArray &bytes);

// CMS signatures and RFC 3161 time stamps: the signer, the certificates, the
// signature value and the token checks over bytes they never signed (never
// valid), and a time-stamp server's answer.
QString ProbeCmsAndTimeStamp(const QByteArray &bytes);
