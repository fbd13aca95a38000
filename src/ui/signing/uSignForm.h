#pragma once

// The sign window: the user picks a certificate and the options of a
// certificate signature. The module also refuses to sign documents that
// already carry a signature (the program adds only the first one).

#include "uMsgIds.h"
#include "uSignDocument.h"
#include "uTextWriter.h"
#include "uTiles.h"
#include "uCert.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QRadioButton;
class QButtonGroup;
struct TCertImport;

// Catalogue messages of the signing commands beyond the original set.
namespace signmsg {
inline constexpr int kImportCommand = msg::kSignImportCommand;    // "Importovat certifikát…"
inline constexpr int kImportTitle = msg::kSignImportTitle;
inline constexpr int kImportFile = msg::kSignImportFile;
inline constexpr int kImportBrowse = msg::kSignImportBrowse;
inline constexpr int kImportFilter = msg::kSignImportFilter;
inline constexpr int kImportHint = msg::kSignImportHint;
inline constexpr int kImportNoFile = msg::kSignImportNoFile;
inline constexpr int kImportNotPkcs12 = msg::kSignImportNotPkcs12;
inline constexpr int kImportNoKey = msg::kSignImportNoKey;
inline constexpr int kImportCannotSign = msg::kSignImportCannotSign;
inline constexpr int kImportNow = msg::kSignImportNow;        // the question of the no-certificate box
inline constexpr int kCertExpired = msg::kSignCertExpired;      // "platnost skončila %s"
inline constexpr int kExpiredQuestion = msg::kSignExpiredQuestion;
inline constexpr int kAddAnotherSignature = msg::kSignAddAnotherSignature;  // the earlier signatures stay valid
inline constexpr int kCertifiedNoChanges = msg::kSignCertifiedNoChanges;   // a certification that permits no change
inline constexpr int kSignedFilesInBatch = msg::kSignSignedFilesInBatch;   // the batch window's question before a run
}  // namespace signmsg

class TSignForm : public QDialog {
  Q_OBJECT
public:
  // The certificate import, replaceable (tests answer it without a modal
  // loop); true when a certificate is in the store afterwards.
  using TAskImport = std::function<bool(TCertImport &result)>;

  TSignForm(QWidget *owner, bool showPlacement, bool pagesSelected);
  ~TSignForm() override;

  // "Pokračovat": accepts with a certificate selected; an expired one only
  // after the user confirmed it.
  bool TryAccept();
  TSignChoice Choice() const;
  // Lists the store's certificates again and selects the one held in
  // storeFile (else the first).
  void ReloadCertificates(const QString &storeFile = QString());
  void ImportCertificate();
  void SetPosition(TStampPosition position);
  void ToggleInvisible();
  int SelectedIndex() const;
  // The preview's contents (also used by its paint event).
  void PaintPreview(QPainter &painter, const QSize &size) const;

  TAskImport AskImport;

  TTileList FTiles;
  TCertList FCerts;
  QList<QRadioButton *> FRadios;
  QList<QLabel *> FIssuerLabels;
  QList<TTile *> FPosTiles;
  TTile *FTileInvisible = nullptr;
  TTile *FTileImport = nullptr;
  QCheckBox *FChkTimestamp = nullptr;
  QCheckBox *FChkLock = nullptr;
  QCheckBox *FChkLongTerm = nullptr;  // validation data after the signature
  QCheckBox *FChkSelected = nullptr;
  QLabel *FLbDetails = nullptr;
  QLabel *FLbChoose = nullptr;
  QLabel *FLbWhere = nullptr;
  QWidget *FPreview = nullptr;
  TStampPosition FPosition = spBottomRight;
  bool FInvisible = false;
  bool FShowPlacement = false;

private:
  void BuildBody(QWidget *body);
  void LayOut();
  void UpdateTiles();
  bool Expired(int index) const;

  QWidget *FBody = nullptr;
  QButtonGroup *FRadioGroup = nullptr;
};

// Lists the signing certificates (expired ones too, marked) and shows the
// window. Without any certificate the user is told where to get one and
// offered the import. False when nothing was chosen.
bool ChooseSignature(QWidget *owner, bool showPlacement, bool pagesSelected, TSignChoice &choice);

// True when signing must not go on: the first signed file among files is
// certified against any change (the user is told so), or the user declined
// to add another signature (asked once; the earlier signatures stay valid).
// Files that do not open are skipped; the files after the first signed one
// are not opened.
bool CheckAlreadySigned(QWidget *owner, const QStringList &files);
