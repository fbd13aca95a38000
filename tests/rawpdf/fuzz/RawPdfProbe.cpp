/*
 * Runs the raw reader and writers over arbitrary bytes and returns the first broken promise as
 * text, or an empty string. ProbeRawPdf parses the bytes, and WalkLikeTheWriters checks that two
 * page lookups agree while it fills in the catalog. A probe object and a rewritten catalog are
 * then appended as an incremental update, and CheckReadBack reparses the result against the
 * original. If that passes, ProbeOutline runs the outline writer on the same parse. An
 * EPdfRawError from parsing, walking or a writer counts as an acceptable refusal. The same error
 * while reading back the code's own output is reported as a failure.
 */
#include "RawPdfProbe.h"

#include "uPdfOutline.h"

namespace {

// Reads what the writers read: the catalog, the page tree and a few pages.
// The one walk over the pages and the search for single pages must agree.
QString WalkLikeTheWriters(const TPdfFile &file, QByteArray &catalog, int &catalogNum) {
  // If /Root is not a reference, the number is negative. The walk then ends without a problem, and
  // because catalogNum stays negative no catalog is replaced later.
  catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) return {};
  catalog = ReadObject(file, catalogNum);
  const int pages = RefNumber(DictValue(catalog, "/Pages"));
  if (pages < 0) return {};
  // The single walk and the per-index search must agree for indexes 0 to 2. An index that found
  // does not reach must also come back as -1 from FindPageObject.
  const std::vector<int> found = CollectPageObjects(file, pages, 3);
  for (int index = 0; index < 3; ++index) {
    // counter starts from 0 for every search, so one index's search does not affect the next.
    int counter = 0;
    const int page = FindPageObject(file, pages, index, counter);
    if (page != (size_t(index) < found.size() ? found[size_t(index)] : -1))
      return QStringLiteral("page %1 found differently").arg(index);
    // The edited dictionary is thrown away. The line only makes the dictionary edits run on each
    // found page, so a page they cannot handle is refused here as an EPdfRawError.
    if (page >= 0) AddRefToArray(SetDictEntry(ReadObject(file, page), "/Annots", "[]"), 1);
  }
  return {};
}

// Checks, in order: the update only appends, and the table grows by exactly the one new object. It
// then checks that the probe object and the replaced catalog read back verbatim. Last, every other
// object the old file could read must still read the same.
QString CheckReadBack(const QByteArray &bytes, const TPdfFile &file, const QByteArray &out, int newNum,
                      int catalogNum, const QByteArray &newCatalog) {
  if (!out.startsWith(bytes)) return QStringLiteral("the original bytes are not a prefix");
  const TPdfFile again = ParsePdfData(out, TEarlierUpdates::Follow);
  // The probe took number file.Offsets.size(), so a table of 16 entries must become exactly 17.
  if (again.Offsets.size() != file.Offsets.size() + 1) return QStringLiteral("the table size changed wrongly");
  if (ReadObject(again, newNum) != "<< /Probe (x) >>") return QStringLiteral("the new object does not read back");
  if (catalogNum >= 0 && ReadObject(again, catalogNum) != newCatalog)
    return QStringLiteral("the replaced catalog does not read back");
  for (size_t n = 0; n < file.Offsets.size(); ++n) {
    // Skips the replaced catalog and entries with a negative offset, which have no object to
    // compare.
    if (int(n) == catalogNum || file.Offsets[n] < 0) continue;
    QByteArray old;
    try {
      old = ReadObject(file, int(n));
    } catch (const EPdfRawError &) {
      continue;
    }
    // An object cut off by the end of the file may run on into the update.
    if (!ReadObject(again, int(n)).startsWith(old)) return QStringLiteral("object %1 changed").arg(n);
  }
  return {};
}

}  // namespace

namespace {

// The outline writer on whatever the reader accepts: it refuses or writes a
// file that reads back with the new outline in its catalog.
QString ProbeOutline(const TPdfFile &file) {
  QByteArray out;
  try {
    // A is on page 0, B is nested one level below it on page 2, and C has no page. If the writer
    // throws, that is an accepted refusal and not a failure.
    out = BuildOutlineUpdate(file, {{QStringLiteral("A"), 0, 0}, {QStringLiteral("B"), 1, 2}, {QStringLiteral("C"), 0, -1}});
  } catch (const EPdfRawError &) {
    return {};
  }
  try {
    const TPdfFile again = ParsePdfData(out, TEarlierUpdates::Follow);
    const QByteArray catalog = ReadObject(again, RefNumber(DictValue(again.Trailer, "/Root")));
    const QByteArray outline = ReadObject(again, RefNumber(DictValue(catalog, "/Outlines")));
    // Only the start of the outline root's dictionary is compared, not its items.
    if (!outline.startsWith("<< /Type /Outlines /First")) return QStringLiteral("the outline does not read back");
  } catch (const EPdfRawError &e) {
    return QStringLiteral("the outline update does not read back: ") + e.Message();
  }
  return {};
}

}  // namespace

QString ProbeRawPdf(const QByteArray &bytes) {
  try {
    const TPdfFile file = ParsePdfData(bytes);
    QByteArray catalog;
    int catalogNum = -1;
    try {
      const QString problem = WalkLikeTheWriters(file, catalog, catalogNum);
      if (!problem.isEmpty()) return problem;
    } catch (const EPdfRawError &) {
      // A walk that throws is not a failure. The probe still appends its object but leaves the
      // catalog alone.
      catalogNum = -1;
    }
    TPdfUpdate update;
    // The probe takes the first number past the current table, which is the growth CheckReadBack
    // expects.
    const int newNum = int(file.Offsets.size());
    AppendObject(update, file, newNum, "<< /Probe (x) >>");
    QByteArray newCatalog;
    if (catalogNum >= 0) {
      try {
        // /Outlines now points at the probe object. CheckReadBack later compares the stored
        // catalog byte for byte with newCatalog.
        newCatalog = SetDictEntry(catalog, "/Outlines", QByteArray::number(newNum) + " 0 R");
        AppendObject(update, file, catalogNum, newCatalog);
      } catch (const EPdfRawError &) {
        // With catalogNum reset, CheckReadBack treats the catalog as an ordinary object that must
        // read back unchanged.
        catalogNum = -1;
      }
    }
    const QByteArray out = BuildIncrementalUpdate(file, update);
    try {
      const QString problem = CheckReadBack(bytes, file, out, newNum, catalogNum, newCatalog);
      return problem.isEmpty() ? ProbeOutline(file) : problem;
    } catch (const EPdfRawError &e) {
      // This error comes from reading back the update built just above, so unlike the refusals
      // earlier it is reported as a failure.
      return QStringLiteral("the update does not read back: ") + e.Message();
    }
  } catch (const EPdfRawError &) {
    return {};
  }
}
