#pragma once

// Pieces of the binding shared by its own source files only.

#include "uPdfiumEngine.h"

// Writes doc to target through a file beside it; false on any failure, which
// leaves the target as it was. source as for SaveEngineDocument.
bool WriteEngineDocument(FPDF_DOCUMENT doc, const QString &target, FPDF_DWORD flags, const QByteArray &source = {});

// The registered builder of XFA layouts (empty when none is registered).
const TXfaLayoutBuilder &XfaLayoutBuilder();

// Text of count UTF-16 units fetched by a call that fills a buffer of
// count + 1 units and returns the units written including the terminator.
template <class TFetch>
QString FetchUtf16(int count, TFetch fetch) {
  if (count <= 0) return QString();
  QList<unsigned short> buffer(count + 1, 0);
  const int written = fetch(buffer.data());
  if (written <= 1) return QString();
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()),
                            qMin(written - 1, count));
}

// Text whose length the engine reports in bytes including a two-byte
// terminator: query with an empty buffer, then fetch.
template <class TFetch>
QString FetchUtf16Bytes(TFetch fetch) {
  const unsigned long bytes = fetch(nullptr, 0);
  if (bytes <= 2) return QString();
  QList<unsigned short> buffer(qsizetype(bytes / 2 + 1), 0);
  if (fetch(buffer.data(), bytes) != bytes) return QString();
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.constData()), qsizetype((bytes - 2) / 2));
}
