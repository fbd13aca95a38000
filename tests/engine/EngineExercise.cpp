/*
 * Writes one input to a scratch file, then runs the engine over its first page: rendering turned
 * 90 degrees, text, search, a text and link hit test, outline and metadata. A file that cannot be
 * opened for writing, an empty document and an EPdfError all end the run quietly.
 */
#include "EngineExercise.h"

#include "uPdfium.h"

#include <QFile>
#include <QImage>

void ExerciseEngine(const QByteArray &data, const QString &scratchFile) {
  {
    QFile file(scratchFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(data);
  }
  try {
    TPdfDocument doc(scratchFile, QString());
    if (doc.PageCount() <= 0) return;
    const QSize size = doc.ThumbSize(0, 150, 150, 0);
    QImage image;
    doc.RenderPage(0, image, size.width(), size.height(), 90);
    doc.PageText(0);
    doc.FindText(0, QStringLiteral("a"));
    doc.HasTextIn(0, {0, 0, 300, 300});
    doc.LinkAt(0, {100, 100});
    doc.Outline();
    doc.Meta(QStringLiteral("Title"));
  } catch (const EPdfError &) {
  }
}
