#pragma once

#include "uErrors.h"
#include "uMsgIds.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TPageList;

// The only place that knows qpdf's command line. Every operation runs qpdf
// once through the tool runner and raises EQpdfError, whose message is ready
// for the user, when the run fails. Paths are full paths. qpdf writes each
// operation's output beside the target under a passing name, which is renamed
// over the target only after a successful run: a failed run leaves an
// existing target untouched and no partial file.

KORVANE_DECLARE_ERROR(EQpdfError, EKorvaneError)
// A run over a page tree that qpdf had to override (a leaf that is no page,
// a loop): such a document is not written.
KORVANE_DECLARE_ERROR(EQpdfPageTreeError, EQpdfError)
inline constexpr int kMsgDamagedPageTree = msg::kDamagedPageTree;

inline constexpr int kQpdfTimeoutMs = 600000;

// One argument of a qpdf run. A secret one (a password option) is handed to
// qpdf through an owner-only argument file, so it never shows in the process
// list; consecutive secret arguments share one file.
struct TQpdfArg {
  QString Text;
  bool Secret = false;
};

// The qpdf executable (FindTool("qpdf")), looked up once per process.
QString QpdfPath();
// Replaces the cached location (a tool elsewhere, or a stand-in for tests).
void SetQpdfPath(const QString &path);

// Answers whether a file is a dynamic XFA form (the engine's check; any
// failure counts as no). Until one is set, no source is refused.
using TDynamicXfaQuery = bool (*)(const QString &fileName);
void SetDynamicXfaQuery(TDynamicXfaQuery query);

// Runs qpdf with any argument list; exit codes 0 and 3 (warnings) succeed.
void RunQpdf(const QStringList &args);
void RunQpdf(const QList<TQpdfArg> &args);

// Assembles the page list (or its selected pages) into outputFile. Refuses
// lists with a dynamic XFA source, whose form would be lost. The result
// keeps the document level of its sources (see FinishAssembly): the first
// source's outline, named destinations, page labels, metadata, language,
// open action and tags, fitted to the pages taken, and the bookmarks, names,
// links and tags of the others. It is never encrypted.
void QpdfSaveList(const TPageList *list, const QString &outputFile, bool onlySelected);
// How an encrypted document is protected, as far as the program can put
// the same protection on a file it writes: the passwords that are known,
// the permissions, and for a document encrypted with AES-256 a small file
// in the temporary folder that carries its very encryption (both of its
// passwords and its permissions, also a password nobody typed here). Kept
// only while its document is open.
struct TPdfProtection {
  static constexpr int kAllAllowed = -4;  // P with every permission granted
  QString UserPassword;
  QString OwnerPassword;
  int Permissions = kAllAllowed;  // the P value of the encryption dictionary
  QString Template;               // a file with the document's own encryption, or empty
  bool Active() const { return !UserPassword.isEmpty() || !OwnerPassword.isEmpty(); }
  // Active, or the file's own encryption kept without a password (a file
  // that has only an owner password opens without one).
  bool Encrypted() const { return Active() || !Template.isEmpty(); }
  // A password that opens the document.
  QString KnownPassword() const { return UserPassword.isEmpty() ? OwnerPassword : UserPassword; }
  // Overwrites the passwords held here and forgets the protection.
  void Wipe();
};

void QpdfDecrypt(const QString &src, const QString &dst, const QString &password);
// The encryption of a file that opens without a password (it has only an
// owner password): its permissions and a template of its own encryption,
// no password.
TPdfProtection QpdfOwnEncryption(const QString &file);
// The protection of file, opened with password (one of its passwords). A
// password that is not known (the owner password when the user password
// was given, or the user password of a modern file opened with the owner
// password) is taken to be the given one; an AES-256 file also gets its
// template (see TPdfProtection).
TPdfProtection QpdfReadProtection(const QString &file, const QString &password);
// AES-256 with the same user and owner password and no restrictions.
void QpdfEncrypt(const QString &src, const QString &dst, const QString &password);
// Encrypts with the protection: the template's own encryption when there is
// one, else AES-256 with the protection's passwords and permissions.
void QpdfProtect(const QString &src, const QString &dst, const TPdfProtection &protection);
void QpdfCompress(const QString &src, const QString &dst, int jpegQuality);
void QpdfFlatten(const QString &src, const QString &dst);
// Draws the form fields (appearances made where the file asks for them) and
// the other annotations meant for print into the page content; annotations
// marked as not printed are left as they are.
void QpdfFlattenForPrint(const QString &src, const QString &dst);
// Rewrites a file without object streams, so an incremental update can be
// appended to it; a protected file is opened with password and written
// decrypted.
void QpdfNormalize(const QString &src, const QString &dst, const QString &password = QString());

// Copies the pages of range (a qpdf page range) into dst, which keeps the
// document level of src fitted to those pages: the bookmarks, names, links
// and tags of the other pages are dropped (see KeepLivePageTargets).
void QpdfExtractPages(const QString &src, const QString &dst, const QString &range);

// Writes the part's bookmarks into tempFile and stores the result as
// target; returns false when the outline could not be written (the outline
// writer raised its own error), and the part is then saved without bookmarks.
using TOutlineStep = std::function<bool(const QString &tempFile, const QString &target)>;
// Extracts as above into a temporary file without object streams and lets
// writeOutline store it, under a passing name beside dst that then replaces
// dst; the step's outline replaces the one the part kept. The temporary
// file is removed on every path.
void QpdfExtractPages(const QString &src, const QString &dst, const QString &range, const TOutlineStep &writeOutline);

// Whether the qpdf in use knows a command-line option (asked once per option).
bool QpdfHasOption(const QString &option);
