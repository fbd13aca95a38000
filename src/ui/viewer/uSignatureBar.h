#pragma once

// The viewer's signature bar: verifies the signatures of the document shown
// (once per file on disk, as the session names it), reports the worst of
// them with a text, a colour and an icon, follows the background
// revocation check, opens the details window and appends validation data.
// Another document in the session is verified afresh.

#include "uPdfVerify.h"
#include "uSignatureBarHost.h"
#include "uTiles.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class TDocumentSession;

inline const QColor kSignBarNormal(211, 227, 240);
inline const QColor kSignBarInvalid(253, 231, 233);
inline const QColor kSignBarWarning(255, 241, 204);

// The bar's icon: the certificate for signatures that hold, a warning for
// what cannot be judged or changed later, an error for what does not hold.
enum class TSignBarIcon { sbiCertificate, sbiWarning, sbiError };

struct TSignBarLook {
  QString Text;  // empty: nothing to show (no signatures)
  QColor Colour;
  TSignBarIcon Icon = TSignBarIcon::sbiCertificate;
};

// The picture of a bar icon, size pixels square.
QImage SignBarIconImage(TSignBarIcon icon, int size);

// The text and colour of the bar: the worst signature's level decides; a
// signature followed by a later revision of the file turns the texts that
// would say "not changed since signing" into the warning that it was.
TSignBarLook SignBarLook(const TPdfSigInfos &sigs, bool revocationPending);

class TSignatureBar : public QWidget {
  Q_OBJECT
public:
  TSignatureBar(TSignatureBarHost &host, QWidget *parent);
  ~TSignatureBar() override;
  // The session whose document the bar verifies; another document it opens
  // is verified afresh.
  void AttachSession(TDocumentSession *session);

  // Verifies the signatures of the list's single source file, once per file.
  void Check();
  // Forgets the verified list: the next page shown verifies again.
  void Forget();
  // Forgets the verified list when file (just written over) is the one
  // verified or the document's file on disk.
  void ForgetFile(const QString &file);
  void ShowState();
  // The details window over the verified list (with the revocation results
  // that have arrived).
  void ShowDetails();
  // "Add validation data": the shown file's signatures get their chains and
  // revocation answers appended (the file is extended where it lies and
  // shown again); refused while the document has unsaved changes.
  void AddValidationData();

  const TPdfSigInfos &Signatures() const { return FSigs; }
  bool RevocationPending() const { return FRevPending; }
  QString Text() const;
  QColor Colour() const;
  TSignBarIcon Icon() const { return FIconKind; }
  QImage IconShown() const;
  TTile *DetailsTile() const { return FTileDetails; }
  TTile *AddValidationTile() const { return FTileAddValidation; }
  // Shows the details window; empty: the real one (tests answer it).
  std::function<void(const TPdfSigInfos &infos)> SignatureDetails;

protected:
  // The text is fitted to the bar's width.
  void resizeEvent(QResizeEvent *event) override;

private:
  TTile *NewTile(int width, std::function<void()> action);
  QString SignatureFile() const;
  QString DocumentFile() const;
  // The verified signatures still stand for the document whose pages come
  // from file.
  bool StillShown(const QString &file) const;
  void ShowWhenSomethingToSay();
  void PollRevocation();
  bool IncompleteXfa(const QString &file);

  TSignatureBarHost &FHost;
  TDocumentSession *FSession = nullptr;
  TTileList FTiles;
  TPdfSigInfos FSigs;
  QString FSigFile;
  QString FSigDocFile;  // the document's file on disk when FSigFile was verified
  bool FChecked = false;
  bool FRevPending = false;
  bool FXfaWarning = false;  // an unsigned dynamic form whose layout is incomplete
  QTimer *FRevTimer = nullptr;
  TSignedFileFacts FFacts;  // empty signature fields and revisions of FSigFile
  QLabel *FIcon = nullptr, *FText = nullptr;
  TSignBarIcon FIconKind = TSignBarIcon::sbiCertificate;
  TTile *FTileDetails = nullptr;
  TTile *FTileAddValidation = nullptr;
};
