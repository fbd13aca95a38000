/*
 * Keeps the whole INI in memory as ordered vectors of sections and entries. Load fills it and
 * UpdateFile writes it back whole; the Read and Write methods touch only memory. Every lookup is a
 * linear, case-insensitive scan. SectionFor is the one way sections are added, and it appends them
 * at the end.
 */
#include "uIniFile.h"

#include "uErrors.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

void TIniFile::Load() {
  // Clearing first makes Load a full reload.
  FSections.clear();
  QFile file(FFileName);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray data = file.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(data);
  // Bytes that are not valid UTF-8 are read as Latin-1, which accepts any byte.
  if (utf8.hasError()) text = QString::fromLatin1(data);  // files written by other editors
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // Valid only until the next header: adding a section can move every section in the vector, so
  // current is set again from SectionFor each time.
  TSection *current = nullptr;
  for (QString line : text.split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[')) {
      const qsizetype end = line.indexOf(u']');
      if (end < 0) continue;
      current = &SectionFor(line.mid(1, end - 1).trimmed());
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    // Lines before any header, lines without "=" and lines with nothing before it are skipped.
    // Only the first "=" splits, so "a=b=c" gives the value "b=c"; trimming also drops the CR of
    // CR LF lines.
    if (!current || eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    // A repeated key keeps its first value, and a repeated header adds to the same section.
    if (!ValueExists(current->Name, key)) current->Entries.push_back({key, line.mid(eq + 1).trimmed()});
  }
}

void TIniFile::UpdateFile() const {
  QByteArray out;
  for (const TSection &s : FSections) {
    // Sections are separated by an empty line; lines end in CR LF and are UTF-8 without a BOM.
    if (!out.isEmpty()) out += "\r\n";
    out += "[" + s.Name.toUtf8() + "]\r\n";
    for (const TEntry &e : s.Entries) out += e.Key.toUtf8() + "=" + e.Value.toUtf8() + "\r\n";
  }
  // QSaveFile writes a temporary file and renames it over the target only on commit, so a failed
  // write leaves the old file in place.
  QSaveFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
    throw EFileError(QStringLiteral("Nelze zapsat soubor %1: %2").arg(FFileName, file.errorString()));
}

const TIniFile::TSection *TIniFile::FindSection(const QString &name) const {
  for (const TSection &s : FSections)
    if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

TIniFile::TSection &TIniFile::SectionFor(const QString &name) {
  if (const TSection *s = FindSection(name)) return const_cast<TSection &>(*s);
  FSections.push_back({name, {}});
  return FSections.back();
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
  if (const TSection *s = FindSection(section))
    for (const TEntry &e : s->Entries)
      if (e.Key.compare(key, Qt::CaseInsensitive) == 0) return e.Value;
  return def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
  QString text = ReadString(section, key, QString()).trimmed();
  bool ok = false;
  int value = 0;
  // "$1F" and "0x1F" both read as 31. A missing key gives empty text, which fails to parse and
  // yields def, as "abc" does.
  if (text.startsWith(u'$')) value = text.mid(1).toInt(&ok, 16);
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) value = text.mid(2).toInt(&ok, 16);
  else value = text.toInt(&ok, 10);
  return ok ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const {
  // Any non-zero integer reads as true; unreadable text falls back to def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  // A value is one line; line breaks would split it into keys of their own.
  QString clean = value;
  clean.replace(u'\r', u' ').replace(u'\n', u' ');
  TSection &s = SectionFor(section);
  // An existing key keeps its place and the spelling of its name; only its value changes.
  for (TEntry &e : s.Entries)
    if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
      e.Value = clean;
      return;
    }
  s.Entries.push_back({key, clean});
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString &section) {
  std::erase_if(FSections, [&](const TSection &s) { return s.Name.compare(section, Qt::CaseInsensitive) == 0; });
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const {
  if (const TSection *s = FindSection(section))
    for (const TEntry &e : s->Entries)
      if (e.Key.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QStringList TIniFile::SectionKeys(const QString &section) const {
  QStringList keys;
  if (const TSection *s = FindSection(section))
    for (const TEntry &e : s->Entries) keys << e.Key;
  return keys;
}
