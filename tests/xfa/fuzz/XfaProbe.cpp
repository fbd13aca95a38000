/*
 * Runs XFA layout over fuzz input and reports the first broken expectation as text. ProbeXfaLayout
 * splits the bytes at the datasets separator and builds screen and print layouts. It hands each
 * layout it gets to CheckLayout, which checks page size and box coordinates and then exercises
 * drawing and text-box extraction.
 */
#include "XfaProbe.h"

#include "uXfa.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <exception>

namespace {

bool Finite(double v) { return std::isfinite(v); }

QString CheckLayout(const TXfaLayout &layout) {
  if (!Finite(layout.Width()) || !Finite(layout.Height()) || layout.Width() <= 0 || layout.Height() <= 0)
    return QStringLiteral("a page size that is no positive number");
  for (const TXfaBox &box : layout.FBoxes)
    if (!Finite(box.X) || !Finite(box.Y) || !Finite(box.W) || !Finite(box.H))
      return QStringLiteral("a box placed at no number");
  // Drawing runs only to reach crashes or exceptions; the pixels are never inspected.
  QImage picture(48, 64, QImage::Format_RGB32);
  QPainter painter(&picture);
  layout.Draw(painter, QRectF(0, 0, 48, 64), 90);
  // The result is discarded; the call is made for the code it runs.
  layout.TextBoxes();
  return {};
}

}  // namespace

QString ProbeXfaLayout(const QByteArray &bytes) {
  const qsizetype split = bytes.indexOf(kXfaDatasetsLine);
  const QString templateXml = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
  const QString datasetsXml =
      split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + qsizetype(sizeof(kXfaDatasetsLine)) - 1));
  for (const TXfaVariant variant : {TXfaVariant::xvScreen, TXfaVariant::xvPrint}) {
    try {
      const std::unique_ptr<TXfaLayout> layout = BuildXfaLayout(templateXml, datasetsXml, variant);
      // No layout is an accepted outcome, and the other variant is still tried.
      if (!layout) continue;
      const QString problem = CheckLayout(*layout);
      if (!problem.isEmpty()) return problem;
    } catch (const EKorvaneError &) {
      continue;
    } catch (const std::exception &e) {
      return QStringLiteral("the layout raised %1").arg(QString::fromUtf8(e.what()));
    }
  }
  return {};
}
