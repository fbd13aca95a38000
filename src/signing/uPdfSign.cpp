#include "uPdfSign.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>

namespace {

const char kTooSmall[] = "Místo pro podpis je příliš malé.";
const char kNoCatalog[] = "Soubor PDF je poškozený (chybí katalog).";
const char kNoPageTree[] = "Soubor PDF je poškozený (strom stránek).";
const char kNoPage[] = "Stránka, na kterou patří podpis, neexistuje.";
const char kNotPrepared[] = "Podpis se nepodařilo připravit.";
const char kTooLarge[] = "Dokument je příliš velký na podpis.";
const char kEncrypted[] = "Dokument je zašifrovaný, podpis do něj program zapsat neumí.";
const char kCmsTooBig[] = "Podpis se do vyhrazeného místa nevešel. Zkuste ho udělat bez časového razítka.";

// The /ByteRange text written first and overwritten in place once the
// offsets are known; its length bounds the numbers that fit.
const QByteArray kByteRangePlaceholder = "[0 0000000000 0000000000 0000000000]";
const QByteArray kContentsKey = "/Contents <";

[[noreturn]] void SignFail(const char *text) { throw EPdfSignError(QString::fromUtf8(text)); }

QByteArray Ref(int num) { return QByteArray::number(num) + " 0 R"; }

// The widget rectangle with its corners sorted: (X1, Y1) lower left.
struct TBox {
  double X1, Y1, X2, Y2;
  double Width() const { return X2 - X1; }
  double Height() const { return Y2 - Y1; }
};

TBox SortedBox(const TRectF &r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

void CheckPlacement(const TSignOptions &options) {
  if (options.PageIndex < 0) return;
  const TBox box = SortedBox(options.Rect);
  // Written so that a rectangle of NaNs counts as too small as well.
  if (!(box.Width() >= 1 && box.Height() >= 1)) SignFail(kTooSmall);
}

// At most two decimals, trailing zeros and a bare point dropped.
QByteArray RectNumber(double value) {
  QByteArray text = QByteArray::number(value, 'f', 2);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text == "-0" ? QByteArray("0") : text;
}

QByteArray TwoDigits(int value) { return QByteArray::number(value).rightJustified(2, '0'); }

// D:YYYYMMDDHHMMSS+HH'MM' in local time with its offset from UTC.
QByteArray PdfDate(const QDateTime &local) {
  const int offset = local.offsetFromUtc();
  const int minutes = std::abs(offset) / 60;
  return "D:" + local.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + (offset < 0 ? '-' : '+') +
         TwoDigits(minutes / 60) + '\'' + TwoDigits(minutes % 60) + '\'';
}

QByteArray WidgetText(int widgetNum, int pageNum, bool visible, const TBox &box) {
  QByteArray text = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + PdfTextString(QStringLiteral("Podpis1")) +
                    " /F 132 /P " + Ref(pageNum) + ' ';
  if (visible) {
    text += "/Rect [" + RectNumber(box.X1) + ' ' + RectNumber(box.Y1) + ' ' + RectNumber(box.X2) + ' ' +
            RectNumber(box.Y2) + "] /AP << /N " + Ref(widgetNum + 2) + " >> ";
  } else {
    text += "/Rect [0 0 0 0] ";
  }
  return text + "/V " + Ref(widgetNum + 1) + " >>";
}

QByteArray SignatureText(const TSignOptions &options) {
  QByteArray text = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name " +
                    PdfTextString(options.SignerName) + " /M (" + PdfDate(QDateTime::currentDateTime()) + ") ";
  if (options.LockDocument) {
    text += "/Reference [ << /Type /SigRef /TransformMethod /DocMDP "
            "/TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >> ] ";
  }
  return text + "/ByteRange " + kByteRangePlaceholder + '\n' + kContentsKey +
         QByteArray(2 * kSignatureCmsRoom, '0') + "> >>";
}

QByteArray AppearanceText(const TBox &box) {
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + RectNumber(box.Width()) + ' ' +
         RectNumber(box.Height()) + "] /Resources << /ProcSet [/PDF] >> /Length 0 >>\nstream\nendstream";
}

// The array value with the widget added: a new array when there is none.
QByteArray WithWidget(const QByteArray &array, int widgetNum) {
  return array.startsWith('[') ? AddRefToArray(array, widgetNum) : "[ " + Ref(widgetNum) + " ]";
}

// Adds the widget to the array under key of dict. An indirect array is
// rewritten under its own number and dict stays as it is; otherwise the
// changed dictionary is returned.
QByteArray AddToArrayEntry(TPdfUpdate &update, const TPdfFile &file, const QByteArray &dict, const QByteArray &key,
                           int widgetNum) {
  const QByteArray value = DictValue(dict, key);
  const int arrayNum = RefNumber(value);
  if (arrayNum >= 0) {
    AppendObject(update, file, arrayNum, AddRefToArray(ReadObject(file, arrayNum), widgetNum));
    return dict;
  }
  return SetDictEntry(dict, key, WithWidget(value, widgetNum));
}

void AttachToPage(TPdfUpdate &update, const TPdfFile &file, int pageNum, int widgetNum) {
  const QByteArray page = ReadObject(file, pageNum);
  const QByteArray changed = AddToArrayEntry(update, file, page, "/Annots", widgetNum);
  if (changed != page) AppendObject(update, file, pageNum, changed);
}

// Lists the field in the document's form (creating the form when there is
// none) and returns the catalogue that points at it.
QByteArray AttachToForm(TPdfUpdate &update, const TPdfFile &file, const QByteArray &catalog, int widgetNum) {
  const QByteArray value = DictValue(catalog, "/AcroForm");
  const int formNum = RefNumber(value);
  const QByteArray form = formNum >= 0 ? ReadObject(file, formNum) : value;
  if (!form.startsWith("<<"))
    return SetDictEntry(catalog, "/AcroForm", "<< /Fields [ " + Ref(widgetNum) + " ] /SigFlags 3 >>");
  const QByteArray changed = SetDictEntry(AddToArrayEntry(update, file, form, "/Fields", widgetNum), "/SigFlags", "3");
  if (formNum < 0) return SetDictEntry(catalog, "/AcroForm", changed);
  AppendObject(update, file, formNum, changed);
  return catalog;
}

// Writes /ByteRange over its placeholder, has the ranges signed and puts the
// CMS into the hole. The hole starts at the first "/Contents <" of the
// appended objects (the signature dictionary comes before any rewritten page).
void FillSignature(QByteArray &bytes, qsizetype sourceLength, const QByteArray &body, const TCmsSigner &sign) {
  const qsizetype contents = body.indexOf(kContentsKey);
  const qsizetype placeholder = body.indexOf(kByteRangePlaceholder);
  if (contents < 0 || placeholder < 0) SignFail(kNotPrepared);
  const qsizetype a = sourceLength + contents + kContentsKey.size() - 1;
  const qsizetype b = a + 2 * kSignatureCmsRoom + 2;
  if (b > bytes.size() || bytes[a] != '<' || bytes[b - 1] != '>') SignFail(kNotPrepared);

  QByteArray range = "[0 " + QByteArray::number(a) + ' ' + QByteArray::number(b) + ' ' +
                     QByteArray::number(bytes.size() - b) + ']';
  if (range.size() > kByteRangePlaceholder.size()) SignFail(kTooLarge);
  range.insert(range.size() - 1, QByteArray(kByteRangePlaceholder.size() - range.size(), ' '));
  bytes.replace(sourceLength + placeholder, range.size(), range);

  const QByteArray cms = sign(QByteArray::fromRawData(bytes.constData(), a),
                              QByteArray::fromRawData(bytes.constData() + b, bytes.size() - b));
  if (cms.size() > kSignatureCmsRoom) SignFail(kCmsTooBig);
  const QByteArray hex = cms.toHex().toUpper();
  bytes.replace(a + 1, hex.size(), hex);
}

}  // namespace

QByteArray BuildSignedPdf(const TPdfFile &file, const TSignOptions &options, const TCmsSigner &sign) {
  CheckPlacement(options);
  // The new strings (field name, signer, time) are written unencrypted; in an
  // encrypted document every reader would decrypt them into garbage.
  if (!DictValue(file.Trailer, "/Encrypt").isEmpty()) SignFail(kEncrypted);
  const bool visible = options.PageIndex >= 0;
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) SignFail(kNoCatalog);
  QByteArray catalog = ReadObject(file, catalogNum);
  const int pagesNum = RefNumber(DictValue(catalog, "/Pages"));
  if (pagesNum < 0) SignFail(kNoPageTree);
  int counter = 0;
  const int pageNum = FindPageObject(file, pagesNum, visible ? options.PageIndex : 0, counter);
  if (pageNum < 0) SignFail(kNoPage);

  // The new objects take the numbers after the cross-reference table:
  // widget, signature dictionary, appearance.
  const int widgetNum = int(file.Offsets.size());
  const TBox box = SortedBox(options.Rect);
  TPdfUpdate update;
  AppendObject(update, file, widgetNum, WidgetText(widgetNum, pageNum, visible, box));
  AppendObject(update, file, widgetNum + 1, SignatureText(options));
  if (visible) AppendObject(update, file, widgetNum + 2, AppearanceText(box));
  AttachToPage(update, file, pageNum, widgetNum);
  catalog = AttachToForm(update, file, catalog, widgetNum);
  if (options.LockDocument) catalog = SetDictEntry(catalog, "/Perms", "<< /DocMDP " + Ref(widgetNum + 1) + " >>");
  AppendObject(update, file, catalogNum, catalog);

  QByteArray bytes = BuildIncrementalUpdate(file, update);
  FillSignature(bytes, file.Data.size(), update.Body, sign);
  return bytes;
}

void SignPdfFile(const QString &source, const QString &destination, const TCertHandle &cert,
                 const TSignOptions &options) {
  CheckPlacement(options);
  const QByteArray signedPdf =
      BuildSignedPdf(ReadPdfFile(source), options, [&](const QByteArray &range1, const QByteArray &range2) {
        return SignDetachedCms(range1, range2, cert, options.TsaUrl);
      });
  WritePdfBytes(destination, signedPdf);
}
