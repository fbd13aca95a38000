// The redaction fuzz target's starting contents and the contents that once
// broke the editor keep its promises (fuzz/RedactContentProbe.h).

#include "PdfBuilder.h"
#include "RedactContentProbe.h"
#include "uPdfRedact.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(RedactFuzzInputs, KeepTheirPromises) {
  int seen = 0;
  for (const char *folder : {"corpus-redact", "regressions-redact"}) {
    const QDir dir(QStringLiteral(KORVANE_REDACT_FUZZ_DIR "/") + QLatin1String(folder));
    for (const QString &name : dir.entryList(QDir::Files)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
      EXPECT_EQ(ProbeRedactContent(file.readAll()), QString()) << folder << "/" << name.toStdString();
      ++seen;
    }
  }
  EXPECT_GT(seen, 2);
}

// The fuzz target once drew its form inside itself: a content that draws it
// four times made the engine read it endlessly. Such a document is refused
// before the engine reads it.
TEST(RedactFuzzInputs, AFormThatDrawsItselfIsRefusedAtOnce) {
  QFile regression(QStringLiteral(KORVANE_REDACT_FUZZ_DIR "/regressions-redact/form-drawn-four-times"));
  ASSERT_TRUE(regression.open(QIODevice::ReadOnly));
  const QByteArray content = regression.readAll();
  const QByteArray stream = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const QByteArray form = "<< /Length " + QByteArray::number(content.size()) +
                          " /Type /XObject /Subtype /Form /BBox [0 0 600 600] /Resources 6 0 R >>\nstream\n" +
                          content + "\nendstream";
  const QByteArray pdf = korvane::test::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources 6 0 R /Contents 4 0 R >>", stream, form,
       "<< /XObject << /Fm1 5 0 R >> >>"});
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source.pdf"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
  file.close();
  const QString target = dir.filePath(QStringLiteral("out.pdf"));
  EXPECT_THROW(RedactPdf(source, target, {TPdfRedactItem{0, TRectF{0, 0, 300, 300}, false}}), EPdfError);
  EXPECT_FALSE(QFileInfo::exists(target));
}
