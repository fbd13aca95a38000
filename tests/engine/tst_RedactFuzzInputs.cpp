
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
  EXPECT_THROW(RedactPdf(source, dir.filePath(QStringLiteral("out.pdf")), {TPdfRedactItem{0, TRectF{0, 0, 300, 300}, false}}),
               EPdfError);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out.pdf"))));
}
