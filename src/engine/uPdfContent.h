#pragma once

// Page content at the level of its operators, read and written through the
// qpdf library. The writers that change existing content (redaction, image
// size reduction) edit single operators and resources and keep every other
// byte of the content as it was, so nothing they do not mean to touch is
// regenerated. Private to the engine binding.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One operator of a content stream with its operands. An inline image is one
// operation "BI" whose operands are its dictionary's keys and values and
// whose data is InlineData. Operands left over at the end of the content
// form an operation with an empty Operator.
struct TContentOp {
  std::string Operator;
  mutable std::vector<QPDFObjectHandle> Operands;  // mutable: qpdf's readers are not const
  std::string InlineData;
  size_t Begin = 0;  // the op's bytes in the content: from its first operand
  size_t End = 0;    // to the end of its operator
};

// The decoded bytes of a page's /Contents (a stream or an array of streams,
// joined by newlines) or of a form XObject's stream.
std::string ContentBytes(QPDFObjectHandle contents);

// The operations of content bytes. Raises std::exception when the content
// cannot be read, or has a token that cannot be read.
std::vector<TContentOp> ParseContent(QPDF &pdf, const std::string &data);

// A number operand (0 for anything else).
double NumberOf(QPDFObjectHandle value);
// The matrix of six number operands starting at first.
QTransform OperandMatrix(const std::vector<QPDFObjectHandle> &operands, size_t first = 0);
// A PDF matrix array; identity when it is not six numbers.
QTransform ArrayMatrix(QPDFObjectHandle array);
// A PDF rectangle array, normalised; empty when it is not four numbers.
QRectF ArrayRect(QPDFObjectHandle array);
// A number as content-stream text: at most four decimals, no trailing zeros.
std::string PdfNumber(double value);
// Bytes as a PDF hex string.
std::string PdfHexString(const std::string &bytes);

// A dictionary entry that may be inherited through /Parent (page attributes).
QPDFObjectHandle InheritedKey(QPDFObjectHandle dict, const std::string &key);
// A name not yet used as a key of dict, starting with prefix.
std::string UnusedName(QPDFObjectHandle dict, const std::string &prefix);

// A qpdf document read from memory. Raises EPdfError "Dokument se nepodařilo
// otevřít." when qpdf cannot read it.
std::unique_ptr<QPDF> OpenQpdf(const QByteArray &data);
// The document written as a complete new file for target (streams
// compressed, object streams as they were). Raises EPdfError "Soubor %s se
// nepodařilo zapsat." when qpdf fails.
QByteArray WriteQpdf(QPDF &pdf, const QString &target);
// Writes bytes beside target and renames them over it. Raises EPdfError
// "Soubor %s se nepodařilo zapsat." on failure, leaving target as it was.
void WriteFileAtomically(const QByteArray &data, const QString &target);

// The normal appearance of an annotation that the page shows (the stream of
// /AP /N, or of its /AS state), or null.
QPDFObjectHandle ShownAppearance(QPDFObjectHandle annotation);
// The matrix that places an appearance stream into the annotation's /Rect.
QTransform AppearanceToPage(QPDFObjectHandle appearance, const QRectF &rect);

// Every image XObject that content draws, directly or through form
// XObjects, with the matrix that maps the image's unit square to the page.
using TImageDraw = std::function<void(QPDFObjectHandle image, const QTransform &toPage)>;
void ForEachImageDraw(QPDF &pdf, const std::string &content, QPDFObjectHandle resources, const QTransform &toPage,
                      const TImageDraw &draw);
