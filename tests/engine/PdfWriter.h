#pragma once

// A small PDF writer for the engine tests and benchmarks: objects by number,
// a classic cross-reference table, and a document frame with pages and two
// fonts.

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvane::test {

class TPdfWriter {
public:
  // Reserves the next object number; its body is set later with Set.
  int Reserve();
  int Add(const QByteArray &body);
  void Set(int number, const QByteArray &body);
  QByteArray Finish(int root, const QByteArray &trailerExtra = {}) const;
  static QByteArray Stream(const QByteArray &dict, const QByteArray &data);
  static QByteArray Ref(int number);

private:
  QList<QByteArray> FBodies;
};

// A document of pageCount pages (595 x 842 by default) whose pages show
// nothing until SetPage gives them content. Fonts: /F1 Helvetica, /F2 Courier.
class TFixtureDoc {
public:
  explicit TFixtureDoc(int pageCount, double width = 595, double height = 842);
  void SetPage(int index, const QByteArray &content, const QByteArray &pageExtra = {});
  int PageObject(int index) const { return FPageObjs[index]; }
  TPdfWriter &Writer() { return FWriter; }
  QByteArray Finish(const QByteArray &catalogExtra = {}, const QByteArray &trailerExtra = {});

private:
  TPdfWriter FWriter;
  int FCatalog, FPages, FFonts;
  QList<int> FPageObjs;
  QList<bool> FPageSet;
  double FWidth, FHeight;
};

// A PDF string literal of text (Latin-1, with escapes).
QByteArray PdfLiteral(const QByteArray &text);
// A PDF text string in UTF-16BE hex with byte-order mark.
QByteArray PdfUnicode(const QString &text);

}  // namespace korvane::test
