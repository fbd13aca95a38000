#pragma once

// The signature details window: every signature of the open document as a
// tree, one top node per signature with its verdict and under it one line
// per fact of its verification.

#include "uMsgIds.h"
#include "uPdfVerify.h"
#include "uTiles.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QTreeWidget;
class QWidget;

// "Dokument je digitálně podepsaný, ale po podpisu byl změněn…": said by
// the details and the viewer's signature bar of a signature after which the
// file holds a later revision.
inline constexpr int kMsgChangedAfterSigning = msg::kChangedAfterSigning;
// A signature that matches the part it signed, with a later revision
// appended to the file after it (which can change what the pages show).
bool ChangedAfterSigning(const TPdfSigInfo &info);

// The catalogue message naming the kind of a signature (107 to 110).
int SignatureKind(const TPdfSigInfo &entry);

// The text of the top node of the index-th (0-based) signature and of its
// child lines ("label: value"; lines without a value are left out). A
// document time stamp is shown as a time stamp, a signature followed by a
// change it does not permit as modified with the list of those changes.
// revisionCount tells a signature that covers the document although later
// revisions follow it (0: unknown).
QString SignatureNodeText(const TPdfSigInfo &info, int index);
QStringList SignatureDetailLines(const TPdfSigInfo &info, int revisionCount = 0);
// One line per revision of the file: the signatures and time stamps it
// added and the changes it made against the revisions signed before it.
QStringList RevisionLines(const TPdfSigInfos &infos, int revisionCount);
// The signed version of a signature: the file cut where its signed bytes
// end, written read-only into the temporary folder. Raises EFileError.
QString WriteSignedVersion(const QString &fileName, const TPdfSigInfo &info);

class TSignInfoForm : public QDialog {
  Q_OBJECT
public:
  // Shows a copy of infos; the caller keeps the certificate handles. facts
  // and fileName add the empty signature fields, the revisions and the
  // signed versions of the file the signatures belong to.
  TSignInfoForm(QWidget *owner, const TPdfSigInfos &infos, const TSignedFileFacts &facts = {},
                const QString &fileName = {});

  QTreeWidget *Tree() const { return FTree; }
  const TTileList &Tiles() const { return FTiles; }
  // The signature of the selected node; -1 without a selection.
  int SelectedSignature() const;
  // "Zobrazit certifikát": the signer certificate of the selected node's
  // signature, when it has one.
  void ViewSelectedCertificate();

  // "Otevřít podepsanou verzi": writes the selected signature's signed
  // version and hands its path to OpenSignedVersion, then closes.
  void OpenSelectedSignedVersion();

  // Shows a certificate; replaceable (tests answer it without a modal loop).
  std::function<void(const TCertHandle &, QWidget *)> ShowCertificateWindow;
  // Opens a signed version read-only; without it the tile is hidden.
  std::function<void(const QString &path)> OpenSignedVersion;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildFooter(QWidget *footer);
  void FillTree();

  TTileList FTiles;
  QTreeWidget *FTree = nullptr;
  QWidget *FCloseTile = nullptr;
  TPdfSigInfos FInfos;
  TSignedFileFacts FFacts;
  QString FFileName;
  QWidget *FSignedVersionTile = nullptr;
};

// Shows the window modally for a non-empty list (or a file with empty
// signature fields); does nothing otherwise. openSignedVersion is called
// after the window closed when the user asked for a signed version.
void ShowSignatureDetails(QWidget *owner, const TPdfSigInfos &infos, const TSignedFileFacts &facts = {},
                          const QString &fileName = {},
                          const std::function<void(const QString &path)> &openSignedVersion = {});
