#pragma once

#include "uErrors.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

// A reader of the PDF file structure and the writer that appends new or
// replaced objects as an incremental update. Everything here works on raw
// bytes: nothing is decrypted, and object texts are byte strings; only
// objects packed into object streams are read through the qpdf library. The
// outline writer and the signature writer are built on it; both must leave
// every existing byte of a file in place.

// A file that this reader cannot read or this writer cannot extend. The
// message is a fixed Czech text ready for the user.
KORVANE_DECLARE_ERROR(EPdfRawError, EKorvaneError)

// The largest object number a PDF writer may use. Numbers above it in a
// cross-reference table mark the file as damaged (and would otherwise make
// the offset table grow without bound).
constexpr int kMaxPdfObjectNumber = 8388607;

class TPackedObjects;

// One PDF file as the reader sees it.
struct TPdfFile {
  // The whole file; a line feed is appended when it ends in neither LF nor
  // CR, so that appended text starts on a new line.
  QByteArray Data;
  // Byte offset of each in-use object's header line ("12 0 obj"), indexed by
  // object number; -1 for free or absent entries.
  std::vector<qint64> Offsets;
  // The newest trailer dictionary, from "<<" to the matching ">>".
  QByteArray Trailer;
  // Offset of the newest cross-reference table (the last startxref value).
  qint64 XrefOffset = 0;
  // The newest section is a cross-reference stream; Trailer then holds that
  // stream's dictionary, and an update is written as a stream as well.
  bool XrefStream = false;
  // Objects kept inside object streams (ReadPdfForUpdate only): their texts
  // come from the qpdf library, which unpacks them.
  std::shared_ptr<const TPackedObjects> Packed;
};

// An object appended by an update and where its first byte lies in the new file.
struct TNewObject {
  int Num = 0;
  qint64 Offset = 0;
};

// The objects of one incremental update: their text and where each begins.
struct TPdfUpdate {
  QByteArray Body;
  std::vector<TNewObject> Objects;
};

// --- Reading ---------------------------------------------------------------

// Whether a file that already carries incremental updates (a trailer with
// /Prev) is read. The outline writer refuses such files: everything it
// appends to was written in one piece by qpdf. Following the chain serves
// checks that read back what the writers produced. (The signature writer
// reads with ReadPdfForUpdate, which takes any file.)
enum class TEarlierUpdates { Refuse, Follow };

// Reads the file at path and its cross-reference table. Raises EFileError
// when the file cannot be read, EPdfRawError when its structure is not one
// this reader handles.
TPdfFile ReadPdfFile(const QString &path, TEarlierUpdates updates = TEarlierUpdates::Refuse);
// The same over bytes already in memory.
TPdfFile ParsePdfData(QByteArray data, TEarlierUpdates updates = TEarlierUpdates::Refuse);

// Reads any unencrypted PDF an incremental update can be appended to:
// classic tables, cross-reference streams, object streams and earlier
// updates. Offsets are those of the newest revision; objects inside object
// streams are read through Packed. An encrypted file is read only as far as
// its newest trailer (Offsets may then be incomplete), for the caller to
// refuse it with its own words. Raises EFileError and EPdfRawError.
TPdfFile ReadPdfForUpdate(const QString &path);
TPdfFile ParsePdfForUpdate(QByteArray data);

// The text of object n's value (dictionary, array or other object after
// "obj"), without "endobj" and without stream data.
QByteArray ReadObject(const TPdfFile &file, int n);
// The raw text of key's value (key with its slash, "/Root") at the top level
// of a dictionary text; empty when the key is absent.
QByteArray DictValue(const QByteArray &dict, const QByteArray &key);
// The object number of a reference text ("12 0 R" gives 12); -1 when the text
// does not start with a digit or holds no "R".
int RefNumber(const QByteArray &ref);
// The object number of the page with the 0-based index below the page-tree
// node, walking /Kids depth first and counting leaves in counter (start it
// at 0); -1 when there are not that many pages.
int FindPageObject(const TPdfFile &file, int node, int index, int &counter);
// The object numbers of the first count pages below the page-tree node, in
// page order (one walk of the tree); shorter when the tree has fewer pages.
std::vector<int> CollectPageObjects(const TPdfFile &file, int node, int count);

// The element texts of an array text ("[1 0 R /X]" gives "1 0 R", "/X").
std::vector<QByteArray> PdfArrayElements(const QByteArray &array);
// The object a value refers to ("12 0 R" gives object 12's text), or the
// value itself when it is no reference.
QByteArray ResolveValue(const TPdfFile &file, const QByteArray &value);
// A text string's value: literal or hexadecimal, UTF-16BE with its byte
// order mark or single bytes (read as Latin-1).
QString DecodeTextString(const QByteArray &text);

// --- Editing object texts --------------------------------------------------

// A UTF-16BE hexadecimal text string: "<FEFF" and four upper-case hex digits
// per UTF-16 code unit, then ">".
QByteArray PdfTextString(const QString &text);
// The array text with " n 0 R " inserted before its last "]".
QByteArray AddRefToArray(const QByteArray &array, int num);
// The dictionary text with key's value replaced where it stands, or with
// " key value " added before the last ">>" when the key is absent.
QByteArray SetDictEntry(const QByteArray &dict, const QByteArray &key, const QByteArray &value);

// --- Writing ---------------------------------------------------------------

// Appends "num 0 obj\n" + value + "\nendobj\n" to the update and records where
// it starts in the new file. Replacing an existing object (the catalog, a
// page) is appending it again under its old number.
void AppendObject(TPdfUpdate &update, const TPdfFile &file, int num, const QByteArray &value);
// The complete bytes of the new file: the file, the update's objects, a
// cross-reference section for them and a trailer that points back to the
// previous section. After a classic table the section is a classic table
// whose trailer keeps every entry but /Size and /Prev; after a
// cross-reference stream it is a stream again (/Type /XRef) that carries
// /Root, /Info, /ID and /Encrypt over.
QByteArray BuildIncrementalUpdate(const TPdfFile &file, const TPdfUpdate &update);
// Writes bytes as the whole new content of target: written next to it and
// renamed over it, so that a failure leaves an existing target as it was.
// Raises EFileError.
void WritePdfBytes(const QString &target, const QByteArray &bytes);

// --- Lexical routines ------------------------------------------------------

bool IsPdfWhite(char c);
bool IsPdfDelimiter(char c);
// The position after white space and comments.
qsizetype SkipSpace(const QByteArray &text, qsizetype pos);
// The position just after the one object or token that starts at pos (after
// white space); a reference "12 0 R" is one token. Always past pos unless
// pos is at the end.
qsizetype ObjectEnd(const QByteArray &text, qsizetype pos);
// The integer at pos (after white space), advancing pos past it; -1 when
// there is no valid number.
qint64 ReadNumber(const QByteArray &text, qsizetype &pos);
