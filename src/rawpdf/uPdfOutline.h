#pragma once

#include "uPdfRaw.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The outline (bookmarks) of a document, replaced without rewriting the
// document: the new outline items, the outline dictionary and the catalog
// pointing at it are appended as one incremental update.

// The outline cannot be written into this document: the outline's own
// failures (no catalog, no page tree, an encrypted document); reader
// failures raise EPdfRawError.
KORVANE_DECLARE_ERROR(EPdfOutlineError, EPdfRawError)

// Where an entry shows its page: the point of the page's own space that
// comes to the top left of the view, either coordinate possibly open, and a
// zoom (1 = actual size, 0 = the reader's own). Nothing given: the whole page.
struct TOutlineSpot {
  std::optional<float> Left;
  std::optional<float> Top;
  float Zoom = 0;

  bool Given() const { return Left || Top || Zoom > 0; }
  bool operator==(const TOutlineSpot &) const = default;
};

// One bookmark of the viewer's flat list.
struct TOutlineEntry {
  QString Title;
  int Level = 0;  // 0 = top level
  int Page = -1;  // 0-based page index; negative = no destination
  TOutlineSpot Spot = {};

  bool operator==(const TOutlineEntry &) const = default;
};

// One outline item, in entry order; links are indices into the node array
// (-1 = none).
struct TNode {
  QString Title;
  int Page = -1;
  TOutlineSpot Spot = {};
  int Parent = -1;
  int First = -1;
  int Last = -1;
  int Prev = -1;
  int Next = -1;
  int Kids = 0;     // descendants at every depth
  int ObjNum = 0;   // object number assigned to the item
};

// The tree of the entries. Levels are repaired: the first entry is top
// level and a level deepens by at most one step from the entry before.
std::vector<TNode> BuildOutlineTree(const QList<TOutlineEntry> &entries);

// The entries for a reordered document: pageMap holds, for each new page
// position, the old page index it shows. An entry whose page is in the map
// moves to the first position that shows it; the others are dropped.
QList<TOutlineEntry> RemapOutline(const QList<TOutlineEntry> &entries, const QList<int> &pageMap);

// The bytes of the file with one incremental update appended that carries
// exactly these outline entries.
QByteArray BuildOutlineUpdate(const TPdfFile &file, const QList<TOutlineEntry> &entries);

// Writes target as source plus one incremental update that carries exactly
// these outline entries (an empty list gives an empty outline). Source and
// target may be the same file; target is written whole at the end, so a
// failure leaves it as it was.
void WriteOutline(const QString &source, const QString &target, const QList<TOutlineEntry> &entries);
