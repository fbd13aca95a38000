#pragma once

// Page-wide writing on long documents in chunks of pages. The engine walks
// the whole object tree of its document every time it regenerates a page's
// content, so writing every page of a long document through one engine
// document costs time in the square of its length. Here the engine gets one
// small document per chunk instead: the original file followed by an update
// whose catalogue holds only the chunk's pages (outline, forms, annotations
// and the other pages stay out of its reach, their objects keep their
// numbers). The engine saves each chunk as an update of its own, and what it
// changed and added is taken back into the original document with the qpdf
// library; the outline, links, form fields, page labels and everything else
// the writer does not touch stay as they were.

#include <QByteArray>
#include <QList>

#include <memory>

class TPageChunks {
public:
  // prepared: the whole document, its pages to be written already given their
  // own resources; pages: the original indices to be written, ascending.
  TPageChunks(const QByteArray &prepared, const QList<int> &pages, int chunkPages);
  ~TPageChunks();
  TPageChunks(const TPageChunks &) = delete;
  TPageChunks &operator=(const TPageChunks &) = delete;

  // Whether the document can be written in chunks (qpdf reads it, it is not
  // encrypted and it has more pages to be written than one chunk holds).
  bool Usable() const;
  int Count() const;
  // The original page indices of chunk i; page j of the chunk's document is
  // Pages(i)[j].
  QList<int> Pages(int chunk) const;
  // The bytes the engine opens for chunk i (empty when qpdf cannot make them).
  QByteArray Document(int chunk) const;
  // Takes back what the engine saved as an incremental update of Document(i).
  // False when qpdf cannot read it.
  bool TakeBack(int chunk, const QByteArray &saved);
  // The whole document with every chunk taken back (empty when qpdf cannot
  // write it).
  QByteArray Result() const;

  struct TState;

private:
  QByteArray ChunkDocument(int chunk) const;
  std::unique_ptr<TState> F;
};

// The number of pages a chunk holds in the writers.
constexpr int kWriteChunkPages = 25;
