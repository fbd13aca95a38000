#pragma once

// Files built to break readers, each made from its description: a page tree
// that loops, a /Kids entry that is no page, a stream whose /Length lies, a
// table whose entries point past the end, an object stream that holds
// itself, fifty megabytes of content operators and an image that claims a
// gigapixel, and a form that draws itself. Each shows the letter "a" where
// it can, so that a search finds something to remove.

#include <QByteArray>
#include <QList>

namespace korvane::test {

struct THostilePdf {
  const char *Name;  // a file name without ".pdf", also the test's name
  QByteArray (*Make)();
  // Outside readers take a minute over it (they decode every stroke or
  // every claimed pixel), so its outputs are judged by their structure.
  bool Heavy = false;
};

const QList<THostilePdf> &HostilePdfs();

}  // namespace korvane::test
