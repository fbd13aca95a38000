#pragma once

// Expectations for documents assembled from pages of tagged documents
// (BuildTaggedPdf): what a result showing given source pages must hold at
// the document level, judged with outside tools (PdfFacts).

#include "PdfFacts.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace korvane::test {

struct TTagged {
  QString File;
  QByteArray Tag;
  int Pages = 0;
};

// One page of a result: which source (index) and which of its pages.
struct TShownPage {
  int Source = 0;
  int Page = 0;
  int Rotation = 0;
};

// Sources whose bookmarks and names compete are taken in their order here,
// which must be the order the result first shows them (see ModelOf). The
// first page's source is the primary input whose title, metadata and open
// action the result keeps.
class TTaggedModel {
public:
  TTaggedModel(QList<TTagged> sources, QList<TShownPage> shown) : FSources(std::move(sources)), FShown(std::move(shown)) {}

  // 1-based position of the first result page that shows page p of source s; 0 when none does.
  int Pos(int s, int p) const;
  QList<TPageFact> Pages() const;
  // One source's bookmarks as they stay: one whose page is gone stays as a
  // title while a bookmark below it stays.
  QList<TOutlineFact> SourceOutline(int s, int level) const;
  // With bookmarks left from two or more sources, one top-level entry per
  // file named after it, its bookmarks below.
  QList<TOutlineFact> Outline() const;
  // Later sources' names that an earlier one uses get "-2", "-3", ...
  QMap<QString, int> Names() const;
  QList<TLinkFact> Links() const;
  QList<int> StructPages() const;
  int StructLinks() const;
  int PrimaryIndex() const { return FShown.first().Source; }
  const TTagged &Primary() const { return FSources[PrimaryIndex()]; }

private:
  QString NameOf(int s, int p) const;

  QList<TTagged> FSources;
  QList<TShownPage> FShown;
};

// The model of a list of shown pages whose sources are given in any order.
TTaggedModel ModelOf(const QList<TTagged> &sources, const QList<TShownPage> &shown);

// Checks pdf against the model (qpdf --check, judge-pdf, and the facts).
void ExpectFactsOf(const QString &pdf, const TTaggedModel &model, const QString &label);

}  // namespace korvane::test
