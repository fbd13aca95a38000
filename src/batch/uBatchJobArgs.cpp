/*
 * Turns a batch job into the argument list a korvane-batch worker parses back into the same job.
 * JobToArgs writes the command name, output folder and suffix or name, then OperationArgs
 * dispatches on the operation to a per-operation builder. Every setting becomes a single
 * "--name=value" token, and boolean settings become bare flags that appear only when they differ
 * from the default. JobSecret picks the one password that travels apart from the arguments, and
 * WorkerSetupForJob bundles arguments, secret and OCR thread count. WorkerSigningKey checks,
 * before any worker starts, whether a password opens the job's key file and that file holds the
 * chosen certificate's key.
 */
#include "uBatchJobArgs.h"

#include "uBatchCli.h"
#include "uCert.h"
#include "uOpenSsl.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace {

// The names the command line gives the positions, in TStampPosition order.
QString PositionName(TStampPosition position) {
  // The index is the enum value, so this array must stay in TStampPosition order.
  static const char *const names[] = {"top-left",    "top-center", "top-right",   "middle-left",  "center",
                                      "middle-right", "bottom-left", "bottom-center", "bottom-right"};
  const int index = static_cast<int>(position);
  // A value outside 0..8 falls back to names[8], "bottom-right".
  return QString::fromLatin1(index >= 0 && index < 9 ? names[index] : names[8]);
}

// Every value goes after "=", so a value that starts with a dash (the
// suffix "-upraveno") is never read as an option.
QString Opt(const char *name, const QString &value) { return QString::fromLatin1(name) + u'=' + value; }
QString Opt(const char *name, int value) { return Opt(name, QString::number(value)); }

// 0x00BBGGRR as the command line's RRGGBB.
QString ColourText(TColorRef colour) {
  // Swaps the red and blue bytes; e.g. 0x00FF0000 (blue) gives rgb 0x0000FF, and the width 6 with
  // '0' padding keeps the leading zeros as "0000ff".
  const unsigned rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  return QStringLiteral("%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

QStringList SplitArgs(const TSplitOptions &split) {
  switch (split.Mode) {
  // The switch has no default, so a mode outside these four reaches the empty list below and adds
  // no split option.
  case TSplitMode::smEveryN: return {Opt("--every", split.PagesPer)};
  case TSplitMode::smBookmarks: return {QStringLiteral("--bookmarks")};
  case TSplitMode::smOddEven: return {QStringLiteral("--odd-even")};
  case TSplitMode::smRanges: return {Opt("--ranges", split.Ranges)};
  }
  return {};
}

QStringList NumberArgs(const TNumberOptions &n) {
  QStringList args{Opt("--format", n.Format), Opt("--position", PositionName(n.Position)),
                   Opt("--font-size", n.FontSize), Opt("--start", n.StartAt)};
  // A false SkipFirst is expressed by leaving the flag out.
  if (n.SkipFirst) args << QStringLiteral("--skip-first");
  return args;
}

QStringList HeaderArgs(const THeaderFooter &h) {
  QStringList args{Opt("--header", h.Header),
                   Opt("--footer", h.Footer),
                   Opt("--footer2", h.Footer2),
                   Opt("--header-position", PositionName(h.HeaderPos)),
                   Opt("--footer-position", PositionName(h.FooterPos)),
                   Opt("--footer2-position", PositionName(h.Footer2Pos)),
                   Opt("--font-size", h.FontSize),
                   Opt("--start", h.StartAt)};
  // As for page numbers, the flag appears only when SkipFirst is set.
  if (h.SkipFirst) args << QStringLiteral("--skip-first");
  return args;
}

QStringList WatermarkArgs(const TWatermarkChoice &w) {
  QStringList args;
  // A named image takes precedence; the text is passed only when ImageFile is empty.
  if (!w.ImageFile.isEmpty())
    args << Opt("--image", w.ImageFile);
  else
    args << Opt("--text", w.Text);
  // Alpha is cast to int so the numeric overload of Opt formats it.
  args << Opt("--font-size", w.FontSize) << Opt("--color", ColourText(w.Color)) << Opt("--opacity", int(w.Alpha))
       << Opt("--size", w.SizePercent);
  // Diagonal is what the command line assumes, so only the horizontal case needs a flag.
  if (!w.Diagonal) args << QStringLiteral("--horizontal");
  return args;
}

QStringList LongTermArgs(TLongTerm longTerm) {
  // TLongTerm values other than Lt and Lta add no option.
  if (longTerm == TLongTerm::Lt) return {QStringLiteral("--lt")};
  if (longTerm == TLongTerm::Lta) return {QStringLiteral("--lta")};
  return {};
}

// The key's password goes over the pipe (JobSecret); the file is named.
QStringList SignArgs(const TSignChoice &s) {
  // Only the key file's path is named here.
  QStringList args{Opt("--p12", s.Cert.KeyFile()), Opt("--name", s.SignerName),
                   Opt("--position", PositionName(s.Position))};
  if (s.Invisible) args << QStringLiteral("--invisible");
  if (s.Timestamp) args << Opt("--timestamp", s.TsaUrl);
  if (s.LockDocument) args << QStringLiteral("--lock");
  return args + LongTermArgs(s.LongTerm);
}

QString ExportFormatName(TExportFormat format) {
  return format == efJpg ? QStringLiteral("jpg") : format == efTiff ? QStringLiteral("tiff") : QStringLiteral("png");
}

QString OcrModeName(TOcrMode mode) {
  return mode == omSkipText ? QStringLiteral("skip-text") : mode == omForce ? QStringLiteral("force")
                                                                             : QStringLiteral("auto");
}

QStringList OperationArgs(const TBatchJob &job) {
  switch (job.Op) {
  case boSplit: return SplitArgs(job.Split);
  case boStamp:
    return {Opt("--image", job.Stamp.ImageFile), Opt("--position", PositionName(job.Stamp.Position)),
            Opt("--size", job.Stamp.SizePercent)};
  case boNumber: return NumberArgs(job.Number);
  case boHeader: return HeaderArgs(job.Header);
  case boWatermark: return WatermarkArgs(job.Watermark);
  case boSign: return SignArgs(job.Sign);
  // Extending reuses the Sign settings: the long-term level, plus the timestamp server only when a
  // URL is set.
  case boExtend: {
    QStringList args = LongTermArgs(job.Sign.LongTerm);
    if (!job.Sign.TsaUrl.isEmpty()) args << Opt("--timestamp", job.Sign.TsaUrl);
    return args;
  }
  // Protect's password is left out here; JobSecret sends it as the secret.
  case boProtect: return job.Flatten ? QStringList{QStringLiteral("--flatten")} : QStringList{};
  case boShrink: return {Opt("--dpi", job.Shrink.Dpi), Opt("--quality", job.Shrink.Quality)};
  case boRotate: return {Opt("--angle", job.Rotation)};
  case boToImages: return {Opt("--format", ExportFormatName(job.Export_.Format)), Opt("--dpi", job.Export_.Dpi)};
  case boOcr: return {Opt("--lang", job.OcrLanguage), Opt("--mode", OcrModeName(job.OcrMode))};
  case boRedact: {
    QStringList args{Opt("--search", job.RedactTerm)};
    if (job.RedactWhite) args << QStringLiteral("--white");
    return args;
  }
  // Operations with no settings of their own get only the common options from JobToArgs.
  default: return {};
  }
}

}  // namespace

QStringList JobToArgs(const TBatchJob &job) {
  QStringList args{BatchCommandName(job.Op), Opt("--output", job.OutDir)};
  // Combining operations produce one output, so Suffix is passed as its --name; the others append
  // it to each file as --suffix.
  args << (IsCombiningOp(job.Op) ? Opt("--name", job.Suffix) : Opt("--suffix", job.Suffix));
  // The flag is written only for operations that break signatures, even if the job has it set.
  if (job.InvalidateSignatures && OpBreaksSignatures(job.Op)) args << QStringLiteral("--invalidate-signatures");
  return args + OperationArgs(job);
}

std::optional<QString> JobSecret(const TBatchJob &job, const std::optional<QString> &keyPassword) {
  switch (job.Op) {
  case boSign: return keyPassword;
  // An empty document password yields no secret at all rather than an empty one.
  case boProtect: return job.Password.isEmpty() ? std::nullopt : std::optional<QString>(job.Password);
  case boOcr: return job.OpenPassword.isEmpty() ? std::nullopt : std::optional<QString>(job.OpenPassword);
  default: return std::nullopt;
  }
}

TWorkerSetup WorkerSetupForJob(const TBatchJob &job, int jobs, const std::optional<QString> &keyPassword) {
  TWorkerSetup setup;
  setup.Args = JobToArgs(job);
  setup.Secret = JobSecret(job, keyPassword);
  // The OCR thread count is derived from how many workers run at once.
  setup.OcrThreads = OcrThreadsPerWorker(jobs);
  return setup;
}

TWorkerKey WorkerSigningKey(const TBatchJob &job, const QString &password) {
  const TCertHandle &chosen = job.Sign.Cert;
  // Checked before touching any file: no certificate, a token-backed one, or no key file cannot be
  // opened by a worker.
  if (!chosen || chosen.Token() || chosen.KeyFile().isEmpty()) return TWorkerKey::Unreachable;
  korvane::ssl::TPkcs12 p12 = korvane::ssl::ReadPkcs12(chosen.KeyFile());
  // A file that cannot be read is Unreachable, not a password problem.
  if (!p12) return TWorkerKey::Unreachable;
  const korvane::ssl::TPkcs12Key opened = korvane::ssl::OpenPkcs12(p12.get(), password);
  // The file was read but this password did not open it.
  if (!opened.Opened) return TWorkerKey::WrongPassword;
  // The command line signs with the certificate of the file's (first) key.
  if (!opened.Key || !opened.Cert || X509_cmp(opened.Cert.get(), chosen.Cert()) != 0) return TWorkerKey::Unreachable;
  // Reached only when the opened file has both key and certificate and X509_cmp finds that
  // certificate equal to the chosen one.
  return TWorkerKey::Opens;
}
