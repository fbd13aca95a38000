/*
 * Helpers for the tool runner, qpdf and page list tests. An environment guard saves each
 * variable's former value or absence and restores it on destruction. The file also counts this
 * process's open descriptors, reads lines and writes executable scripts on top of ReadAll and
 * WriteAll, and builds PDFs from numbered objects. ReadPages joins qpdf's JSON page dictionaries
 * with pdftotext's per-page text.
 */
#include "ToolsTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace korvane::test {

QString FakeToolPath() { return BuildDir() + QStringLiteral("/korvane_fake_tool"); }

TEnvGuard::TEnvGuard(std::initializer_list<std::pair<const char *, QByteArray>> values) {
  for (const auto &[name, value] : values) {
    const char *old = std::getenv(name);
    // An absent variable is saved as nullopt, so the destructor unsets it instead of leaving it
    // set to an empty value.
    FSaved.append({QByteArray(name), old ? std::optional<QByteArray>(QByteArray(old)) : std::nullopt});
    setenv(name, value.constData(), 1);
  }
}

TEnvGuard::~TEnvGuard() {
  for (const auto &[name, old] : FSaved) {
    if (old)
      setenv(name.constData(), old->constData(), 1);
    else
      unsetenv(name.constData());
  }
}

int OpenDescriptorCount() {
  // Linux only: counts the entries of /proc/self/fd.
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

QStringList ReadLines(const QString &path) {
  QStringList lines = QString::fromUtf8(ReadAll(path)).split(u'\n');
  // Only the one empty piece left by a final newline is dropped: "a\nb\n" gives a and b, while
  // blank lines inside the file stay.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void WriteScript(const QString &path, const QByteArray &body) {
  WriteAll(path, "#!/bin/sh\n" + body);
  // Owner read, write and execute, so the script can be started directly through its /bin/sh line.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray BuildPdf(const QList<QByteArray> &objects) {
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype off : offsets) out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

QList<TPageInfo> ReadPages(const QString &pdf, const QString &password) {
  QStringList args{QStringLiteral("--json"), QStringLiteral("--json-key=pages"), QStringLiteral("--json-key=qpdf")};
  if (!password.isEmpty()) args << QStringLiteral("--password=") + password;
  const TRunResult json = RunProgram(QStringLiteral("qpdf"), args << pdf);
  const QJsonObject root = QJsonDocument::fromJson(json.Output).object();
  // Element 1 of the "qpdf" array maps keys of the form "obj:" plus a reference to objects, and
  // each page's "object" value supplies that reference.
  const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
  QStringList textArgs{QStringLiteral("-layout")};
  if (!password.isEmpty()) textArgs << QStringLiteral("-upw") << password;
  const QStringList texts =
      QString::fromUtf8(RunProgram(QStringLiteral("pdftotext"), textArgs << pdf << QStringLiteral("-")).Output)
          .split(u'\f');
  QList<TPageInfo> pages;
  for (const QJsonValue &page : root.value("pages").toArray()) {
    const QJsonObject value =
        objects.value(QStringLiteral("obj:") + page.toObject().value("object").toString()).toObject().value("value").toObject();
    TPageInfo info;
    // Width is the MediaBox's upper-right x (element 2); a page with no /Rotate reads as 0.
    info.Width = value.value("/MediaBox").toArray().at(2).toDouble();
    info.Rotate = value.value("/Rotate").toInt();
    info.HasAnnots = value.contains("/Annots");
    info.Text = texts.value(pages.size()).trimmed();
    pages << info;
  }
  return pages;
}

}  // namespace korvane::test
