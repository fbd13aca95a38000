#pragma once

// The look of the viewer's signature bar for a verified signature list.

#include "uPdfVerify.h"

#include <QColor>
#include <QImage>
#include <QString>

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
