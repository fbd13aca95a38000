#pragma once

// The signature details window: every signature of the open document as a
// tree, one top node per signature with its verdict and under it one line
// per fact of its verification.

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
inline constexpr int kMsgChangedAfterSigning = 701;
// A signature that matches the part it signed, with a later revision
// appended to the file after it (which can change what the pages show).
bool ChangedAfterSigning(const TPdfSigInfo &info);

// The catalogue message naming the kind of a signature (107 to 110).
int SignatureKind(const TPdfSigInfo &entry);

// The text of the top node of the index-th (0-based) signature and of its
// child lines ("label: value"; lines without a value are left out).
QString SignatureNodeText(const TPdfSigInfo &info, int index);
QStringList SignatureDetailLines(const TPdfSigInfo &info);

class TSignInfoForm : public QDialog {
  Q_OBJECT
public:
  // Shows a copy of infos; the caller keeps the certificate handles.
  TSignInfoForm(QWidget *owner, const TPdfSigInfos &infos);

  QTreeWidget *Tree() const { return FTree; }
  const TTileList &Tiles() const { return FTiles; }
  // The signature of the selected node; -1 without a selection.
  int SelectedSignature() const;
  // "Zobrazit certifikát": the signer certificate of the selected node's
  // signature, when it has one.
  void ViewSelectedCertificate();

  // Shows a certificate; replaceable (tests answer it without a modal loop).
  std::function<void(const TCertHandle &, QWidget *)> ShowCertificateWindow;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void BuildFooter(QWidget *footer);
  void FillTree();

  TTileList FTiles;
  QTreeWidget *FTree = nullptr;
  QWidget *FCloseTile = nullptr;
  TPdfSigInfos FInfos;
};

// Shows the window modally for a non-empty list; does nothing otherwise.
void ShowSignatureDetails(QWidget *owner, const TPdfSigInfos &infos);
