#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// A new file name in the process temporary folder from a pattern with one
// %d, filled with the system tick count (milliseconds); raised past any
// existing file, so that two calls in the same millisecond differ.
QString NewTempFileName(const QString &pattern);

// Intermediate files of one operation, deleted when it ends, on every path.
class TTempFiles {
public:
  TTempFiles() = default;
  TTempFiles(const TTempFiles &) = delete;
  TTempFiles &operator=(const TTempFiles &) = delete;
  ~TTempFiles() {
    for (const QString &file : FFiles) QFile::remove(file);
  }
  const QString &Add(const QString &file) {
    FFiles << file;
    return FFiles.last();
  }
  const QStringList &Files() const { return FFiles; }

private:
  QStringList FFiles;
};
