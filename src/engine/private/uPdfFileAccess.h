#pragma once

// The engine's file-access record over a file on disk, read block by block as
// the engine asks, so that opening a document costs neither the time nor the
// memory of reading the whole file. The file stays open for reading only and
// shared with every other program: they may read, write, rename or delete it
// (a save of the same document renames a new file over it; the reader keeps
// the old one).

#include "uPdfiumApi.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

// One open file handle, read at given offsets. Closed on destruction.
class TFileHandleReader {
public:
  // Opens path for reading; IsOpen() tells whether that worked.
  explicit TFileHandleReader(const QString &path);
  ~TFileHandleReader();
  TFileHandleReader(const TFileHandleReader &) = delete;
  TFileHandleReader &operator=(const TFileHandleReader &) = delete;

  bool IsOpen() const;
  // The size when opened, or -1 when it could not be read.
  std::int64_t Size() const { return FSize; }
  // Reads exactly size bytes at position; false on an error or a short read
  // (the file was truncated since).
  bool ReadAt(std::uint64_t position, unsigned char *buffer, std::uint64_t size) const;

private:
  std::intptr_t FHandle;
  std::int64_t FSize = -1;
};

// What the engine reads a document from: the file itself when it can be held
// open, else (no handle left, a size the record cannot state) a copy of the
// whole file in memory as before. Must outlive the engine document.
class TDocumentInput : public FPDF_FILEACCESS {
public:
  // Raises EPdfError "Soubor %s se nepodařilo přečíst. ..." when the file
  // cannot be read at all.
  explicit TDocumentInput(const QString &path);
  TDocumentInput(const TDocumentInput &) = delete;
  TDocumentInput &operator=(const TDocumentInput &) = delete;

  std::uint64_t Size() const { return FSize; }
  // True when the engine reads from the file, false when from a copy.
  bool ReadsOnDemand() const { return FReader != nullptr; }
  // The copy when the engine does not read from the file.
  const QByteArray &Copy() const { return FCopy; }

private:
  static int GetBlock(void *param, unsigned long position, unsigned char *buffer, unsigned long size);

  std::unique_ptr<TFileHandleReader> FReader;
  QByteArray FCopy;
  std::uint64_t FSize = 0;
};
