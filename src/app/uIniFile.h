#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A small INI file that keeps its sections and keys in the order they were
// read or first written (the settings file is laid out in a fixed key order),
// compares section and key names without regard to case, and writes itself
// whole next to the target before renaming over it.
class TIniFile {
public:
  explicit TIniFile(QString fileName);

  // Reads the file; a missing or unreadable file gives an empty INI.
  void Load();
  // Writes the file; raises EFileError when it cannot be written.
  void UpdateFile() const;

  QString ReadString(const QString &section, const QString &key, const QString &def) const;
  int ReadInteger(const QString &section, const QString &key, int def) const;
  bool ReadBool(const QString &section, const QString &key, bool def) const;
  void WriteString(const QString &section, const QString &key, const QString &value);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteBool(const QString &section, const QString &key, bool value);
  void EraseSection(const QString &section);
  bool ValueExists(const QString &section, const QString &key) const;
  QStringList SectionKeys(const QString &section) const;

private:
  struct TEntry {
    QString Key;
    QString Value;
  };
  struct TSection {
    QString Name;
    std::vector<TEntry> Entries;
  };
  const TSection *FindSection(const QString &name) const;
  TSection &SectionFor(const QString &name);

  QString FFileName;
  std::vector<TSection> FSections;
};
