/*
 * Reads and writes PDF structure through qpdf. ContentBytes decodes a page's content, and
 * ParseContent splits it into operations with their byte ranges. ForEachImageDraw walks those
 * operations, entering form XObjects, and reports each image with its page-space matrix. OpenQpdf
 * loads bytes, WriteQpdf serializes the edited document back to bytes, and WriteFileAtomically
 * puts them on disk; the number, string and name helpers build text for new content.
 */
#include "uPdfContent.h"
#include "uPdfiumEngine.h"

#include "uFormat.h"
#include "uLog.h"
#include "uPdfium.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace {

constexpr int kMaxFormDepth = 16;

std::string BufferText(const std::shared_ptr<Buffer> &buffer) {
  if (!buffer || buffer->getSize() == 0) return {};
  return std::string(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
}

// Collects operands until their operator; an inline image (BI, its
// dictionary, ID, the data, EI) becomes one operation.
class TOpCollector : public QPDFObjectHandle::ParserCallbacks {
public:
  std::vector<TContentOp> Ops;

  // Begin comes from an operation's first object and End grows with each object, giving the
  // operation's byte range in the content. Inside BI the dictionary's keys and values arrive as
  // plain objects and become operands; ID is passed over, the data fills InlineData, and EI closes
  // the single operation.
  void handleObject(QPDFObjectHandle object, size_t offset, size_t length) override {
    if (FPending.Operands.empty() && FPending.Operator.empty() && FPending.InlineData.empty()) FPending.Begin = offset;
    FPending.End = offset + length;
    if (object.isInlineImage()) {
      FPending.InlineData = object.getInlineImageValue();
      return;
    }
    if (!object.isOperator()) {
      FPending.Operands.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "BI") {
      FInImage = true;
      FPending.Operator = "BI";
    } else if (op == "ID" && FInImage) {
      // The dictionary is complete; the data and EI follow.
    } else if (op == "EI" && FInImage) {
      FInImage = false;
      Flush();
    } else if (FInImage) {
      FPending.Operands.push_back(object);
    } else {
      FPending.Operator = op;
      Flush();
    }
  }

  void handleEOF() override {
    if (!FPending.Operands.empty() || !FPending.Operator.empty()) {
      // Operands without operator, or an inline image without its end:
      // kept as they are, never interpreted.
      FPending.Operator.clear();
      Flush();
    }
  }

private:
  void Flush() {
    Ops.push_back(std::move(FPending));
    FPending = TContentOp();
  }

  TContentOp FPending;
  bool FInImage = false;
};

// The page-space placement of a form XObject drawn under ctm.
QTransform FormToPage(QPDFObjectHandle form, const QTransform &ctm) {
  return ArrayMatrix(form.getDict().getKey("/Matrix")) * ctm;
}

// Tracks the matrix through q, Q and cm, ignoring an unmatched Q, and reports each image draw with
// its page-space matrix. A form is entered with its own resources if it has them, otherwise with
// the caller's. depth caps nesting, and open holds the forms on the current path, so a form that
// draws itself is skipped while a form drawn twice side by side is walked twice.
void WalkImages(QPDF &pdf, const std::string &content, QPDFObjectHandle resources, const QTransform &toPage,
                const TImageDraw &draw, int depth, std::set<QPDFObjGen> &open) {
  QPDFObjectHandle xobjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
  std::vector<QTransform> stack;
  QTransform ctm = toPage;
  for (const TContentOp &op : ParseContent(pdf, content)) {
    if (op.Operator == "q") {
      stack.push_back(ctm);
    } else if (op.Operator == "Q") {
      if (!stack.empty()) ctm = stack.back(), stack.pop_back();
    } else if (op.Operator == "cm" && op.Operands.size() == 6) {
      // Qt multiplies row vectors, so the operand matrix applies first and the old one after, as
      // cm requires.
      ctm = OperandMatrix(op.Operands) * ctm;
    } else if (op.Operator == "Do" && op.Operands.size() == 1 && op.Operands[0].isName() && xobjects.isDictionary()) {
      QPDFObjectHandle x = xobjects.getKey(op.Operands[0].getName());
      if (!x.isStream()) continue;
      QPDFObjectHandle dict = x.getDict();
      if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
        draw(x, ctm);
      } else if (dict.getKey("/Subtype").isNameAndEquals("/Form") && depth < kMaxFormDepth &&
                 !open.count(x.getObjGen())) {
        QPDFObjectHandle formResources = dict.getKey("/Resources");
        open.insert(x.getObjGen());
        WalkImages(pdf, ContentBytes(x), formResources.isDictionary() ? formResources : resources, FormToPage(x, ctm),
                   draw, depth + 1, open);
        open.erase(x.getObjGen());
      }
    }
  }
}

}  // namespace

// An array's stream parts are joined with a newline so that a token ending one part cannot merge
// with one starting the next. Anything that is neither a stream nor an array gives an empty
// string.
std::string ContentBytes(QPDFObjectHandle contents) {
  if (contents.isStream()) return BufferText(contents.getStreamData(qpdf_dl_generalized));
  std::string data;
  if (contents.isArray())
    for (QPDFObjectHandle part : contents.getArrayAsVector())
      if (part.isStream()) data += BufferText(part.getStreamData(qpdf_dl_generalized)) + "\n";
  return data;
}

// Any warning qpdf adds while parsing shows as a changed count and turns into std::runtime_error,
// so a caller gets all operations or none. Empty data gives none.
std::vector<TContentOp> ParseContent(QPDF &pdf, const std::string &data) {
  TOpCollector collector;
  if (data.empty()) return {};
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, data);
  const size_t warnings = pdf.numWarnings();
  stream.parseAsContents(&collector);
  // qpdf reads on past a bad token with a warning; an editor must not: what
  // it appends would land inside the broken token (an unterminated string).
  if (pdf.numWarnings() != warnings) throw std::runtime_error("the content has tokens that cannot be read");
  return std::move(collector.Ops);
}

double NumberOf(QPDFObjectHandle value) { return value.isNumber() ? value.getNumericValue() : 0.0; }

// Operands from first are read as a b c d e f into QTransform's m11 m12 m21 m22 dx dy, so 1 0 0 1
// 50 20 is a shift by (50, 20). Too few operands give the identity.
QTransform OperandMatrix(const std::vector<QPDFObjectHandle> &operands, size_t first) {
  if (operands.size() < first + 6) return QTransform();
  return QTransform(NumberOf(operands[first]), NumberOf(operands[first + 1]), NumberOf(operands[first + 2]),
                    NumberOf(operands[first + 3]), NumberOf(operands[first + 4]), NumberOf(operands[first + 5]));
}

QTransform ArrayMatrix(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 6) return QTransform();
  return OperandMatrix(array.getArrayAsVector());
}

// The corners are normalized, so [100 200 0 0] spans (0, 0) to (100, 200). An array that does not
// hold four items gives a null rectangle.
QRectF ArrayRect(QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() != 4) return QRectF();
  const std::vector<QPDFObjectHandle> v = array.getArrayAsVector();
  return QRectF(QPointF(NumberOf(v[0]), NumberOf(v[1])), QPointF(NumberOf(v[2]), NumberOf(v[3]))).normalized();
}

// Four decimals, then trailing zeros and a bare point are cut: 12.5 gives 12.5, and 3.0 gives 3.
// -0.00001 ends as -0 and is written 0.
std::string PdfNumber(double value) {
  if (!std::isfinite(value)) return "0";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s(text);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" || s.empty() ? "0" : s;
}

// Uppercase digits, high nibble first: "AB" gives <4142>, and an empty string gives <>.
std::string PdfHexString(const std::string &bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "<";
  for (unsigned char c : bytes) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s + ">";
}

QPDFObjectHandle InheritedKey(QPDFObjectHandle dict, const std::string &key) {
  // The cap of 64 steps ends a /Parent chain that loops back on itself.
  for (int depth = 0; dict.isDictionary() && depth < 64; ++depth) {
    if (dict.hasKey(key)) return dict.getKey(key);
    dict = dict.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// With prefix Im and keys /Im1 and /Im2 present, the result is /Im3. A non-dictionary gives /Im1
// at once.
std::string UnusedName(QPDFObjectHandle dict, const std::string &prefix) {
  for (int i = 1;; ++i) {
    const std::string name = "/" + prefix + std::to_string(i);
    if (!dict.isDictionary() || !dict.hasKey(name)) return name;
  }
}

// A parse failure is logged with qpdf's message and raised as LocalPdfError carrying
// kMsgDocumentNotOpened.
std::unique_ptr<QPDF> OpenQpdf(const QByteArray &data) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  try {
    pdf->processMemoryFile("document", data.constData(), size_t(data.size()));
  } catch (const std::exception &e) {
    LogWrite(QStringLiteral("qpdf: ") + QString::fromStdString(e.what()));
    throw LocalPdfError(QStringLiteral("Dokument se nepodařilo otevřít."), kMsgDocumentNotOpened);
  }
  return pdf;
}

namespace {

// The writer compresses an empty stream that has no filter into no bytes at
// all under /FlateDecode, which readers take for a cut-off stream. Such a
// stream gets the compressed form of nothing instead.
void GiveEmptyStreamsAValidForm(QPDF &pdf) {
  static const std::string kDeflatedNothing("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  // Changes the document in place, and touches only unfiltered streams whose raw data is empty.
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream() || object.getDict().hasKey("/Filter")) continue;
    if (object.getRawStreamData()->getSize() != 0) continue;
    object.replaceStreamData(kDeflatedNothing, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  }
}

}  // namespace

// Serializes to memory; target only names the file in the error message. Streams are compressed
// and object streams keep their present form. Any qpdf exception is logged and raised as
// EPdfError.
QByteArray WriteQpdf(QPDF &pdf, const QString &target) {
  try {
    GiveEmptyStreamsAValidForm(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_preserve);
    writer.setCompressStreams(true);
    writer.setMinimumPDFVersion("1.3");  // progressive JPEG data
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), qsizetype(buffer->getSize()));
  } catch (const std::exception &e) {
    LogWrite(QStringLiteral("qpdf: ") + QString::fromStdString(e.what()));
    throw EPdfError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {QFileInfo(target).fileName()}));
  }
}

// QSaveFile renames its temporary file over target only on commit. A failed open, a short write or
// a failed commit therefore raises EPdfError and leaves target as it was.
void WriteFileAtomically(const QByteArray &data, const QString &target) {
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EPdfError(Format(QStringLiteral("Soubor %s se nepodařilo zapsat."), {QFileInfo(target).fileName()}));
}

// A lone /N stream is returned at once. Otherwise /AS picks the state, so /AS /Yes selects /N
// /Yes; anything else gives null.
QPDFObjectHandle ShownAppearance(QPDFObjectHandle annotation) {
  QPDFObjectHandle ap = annotation.getKey("/AP");
  if (!ap.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle normal = ap.getKey("/N");
  if (normal.isStream()) return normal;
  QPDFObjectHandle state = annotation.getKey("/AS");
  if (normal.isDictionary() && state.isName()) {
    QPDFObjectHandle shown = normal.getKey(state.getName());
    if (shown.isStream()) return shown;
  }
  return QPDFObjectHandle::newNull();
}

// Maps /BBox through /Matrix, then scales and shifts that box onto rect. For example, /BBox [0 0
// 100 50] with no matrix and a rect at (200, 300) sized 50 by 25 give sx = sy = 0.5 and a shift of
// (200, 300). A box of zero width or height keeps the matrix alone.
QTransform AppearanceToPage(QPDFObjectHandle appearance, const QRectF &rect) {
  QPDFObjectHandle dict = appearance.getDict();
  const QTransform matrix = ArrayMatrix(dict.getKey("/Matrix"));
  const QRectF box = matrix.mapRect(ArrayRect(dict.getKey("/BBox")));
  if (box.width() <= 0 || box.height() <= 0) return matrix;
  const double sx = rect.width() / box.width(), sy = rect.height() / box.height();
  return matrix * QTransform(sx, 0, 0, sy, rect.left() - box.left() * sx, rect.top() - box.top() * sy);
}

void ForEachImageDraw(QPDF &pdf, const std::string &content, QPDFObjectHandle resources, const QTransform &toPage,
                      const TImageDraw &draw) {
  std::set<QPDFObjGen> open;
  WalkImages(pdf, content, resources, toPage, draw, 0, open);
}
