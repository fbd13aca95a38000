#pragma once

// Dynamic XFA forms: the template and datasets packets laid out as a flat
// list of positioned boxes on one page, and the drawing of that list for the
// screen, thumbnails and printing. The module covers a practical subset of
// XFA; whatever it does not cover clears the layout's completeness flag so
// that callers can warn that the picture may be incomplete.

#include "uErrors.h"
#include "uPdfium.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
struct _xmlDoc;
struct _xmlNode;

// A packet the program refuses to read (a document type declaration, which
// XFA never needs and which carries entity bombs). The message is ready for
// the user.
KORVANE_DECLARE_ERROR(EXfaError, EKorvaneError)

// xkArc: an ellipse (or circle) arc in the box, from StartAngle through
// SweepAngle degrees counter-clockwise, its fill as a pie.
enum TXfaKind { xkRect, xkLine, xkText, xkImage, xkArc };
enum TXfaHAlign { xhLeft, xhCenter, xhRight };
enum TXfaVAlign { xaTop, xaMiddle, xaBottom };

inline constexpr unsigned kXfaNoColor = 0x1FFFFFFF;  // colours are 0x00BBGGRR

struct TXfaEdge {
  unsigned Color = 0;
  float Thickness = 0.5f;
  bool Visible = false;
};

enum TXfaFontStyle { xfBold = 0x1, xfItalic = 0x2, xfUnderline = 0x4 };

// One positioned box: points from the top-left corner of the page, y down.
// A line runs from (X, Y) to (X + W, Y + H); a rising line has a negative H.
struct TXfaBox {
  TXfaKind Kind = xkRect;
  float X = 0, Y = 0, W = 0, H = 0;
  unsigned Fill = kXfaNoColor;
  TXfaEdge Edges[4];  // top, right, bottom, left
  float Radius = 0;
  QString Text;
  QString FontName = QStringLiteral("Arial");
  float FontSize = 10;
  int FontStyle = 0;  // TXfaFontStyle bits
  unsigned FontColor = 0;
  TXfaHAlign HAlign = xhLeft;
  TXfaVAlign VAlign = xaTop;
  float Insets[4] = {0, 0, 0, 0};  // top, right, bottom, left
  int ImageIndex = -1;
  float StartAngle = 0, SweepAngle = 360;  // xkArc only
  bool Circular = false;                   // xkArc: a circle centred in the box
};

class TXfaLayout : public TXfaLayoutView {
public:
  QList<TXfaBox> FBoxes;  // in drawing order
  QList<QImage> FImages;
  float FWidth = 595;
  float FHeight = 842;
  bool FComplete = true;

  bool Complete() const override { return FComplete; }
  double Width() const override { return FWidth; }
  double Height() const override { return FHeight; }
  QList<TTextBox> TextBoxes() const override;
  // Fills rect white and draws every box into it, the page turned by
  // rotation degrees (reduced to quarter turns).
  void Draw(QPainter &painter, const QRectF &rect, int rotation) const override;
};

// Lays out the parsed template (and datasets, which may be null) into a
// layout. Used once per layout.
class TXfaBuilder {
public:
  TXfaBuilder(TXfaLayout &layout, TXfaVariant variant);
  ~TXfaBuilder();
  TXfaBuilder(const TXfaBuilder &) = delete;
  TXfaBuilder &operator=(const TXfaBuilder &) = delete;
  void Build(_xmlDoc *templateDoc, _xmlDoc *datasetsDoc);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The layout of a form's two packets, or none when the template is empty,
// does not parse, has no root subform or gives no box. Raises EXfaError for
// a packet with a document type declaration.
std::unique_ptr<TXfaLayout> BuildXfaLayout(const QString &templateXml, const QString &datasetsXml,
                                           TXfaVariant variant);

// Lengths in points of an XFA measurement ("10mm", "1in", "96px", "72"), or
// fallback when it holds no number.
double XfaMeasure(const QString &text, double fallback);

// The element widths, in narrow modules, of an Interleaved 2 of 5 symbol
// for digits (an odd count gets a leading 0), from the start pattern to the
// stop pattern; bars and spaces alternate, beginning with a bar, and a wide
// element is ratio modules. Empty when digits is empty or holds anything
// but the digits 0-9.
QList<double> Interleaved2of5Elements(const QString &digits, double ratio);

// Registers BuildXfaLayout with the engine, so dynamic forms show their
// laid-out page instead of the engine's placeholder page.
void RegisterXfaLayouts();
