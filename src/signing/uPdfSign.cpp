#include "uPdfSign.h"

#include <QBuffer>
#include <QDateTime>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace {

const char kTooSmall[] = "Místo pro podpis je příliš malé.";
const char kNoCatalog[] = "Soubor PDF je poškozený (chybí katalog).";
const char kNoPageTree[] = "Soubor PDF je poškozený (strom stránek).";
const char kNoPage[] = "Stránka, na kterou patří podpis, neexistuje.";
const char kNotPrepared[] = "Podpis se nepodařilo připravit.";
const char kTooLarge[] = "Dokument je příliš velký na podpis.";
const char kEncrypted[] = "Dokument je zašifrovaný, podpis do něj program zapsat neumí.";
const char kCmsTooBig[] = "Podpis se do vyhrazeného místa nevešel. Zkuste ho udělat bez časového razítka.";
const char kCertifiedNoChanges[] =
    "Dokument je certifikovaný podpisem, který nedovoluje žádné další změny ani podpisy. Další podpis by ten první "
    "zneplatnil.";
const char kBadLook[] = "Vzhled podpisu se nepodařilo připravit.";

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

QByteArray RectText(const TBox &box) {
  return "[" + RectNumber(box.X1) + ' ' + RectNumber(box.Y1) + ' ' + RectNumber(box.X2) + ' ' + RectNumber(box.Y2) +
         "]";
}

// The field and its one widget in one object.
QByteArray WidgetText(int widgetNum, int pageNum, bool visible, const TBox &box, const QString &fieldName,
                      const QByteArray &lock, int appearanceNum) {
  QByteArray text = "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + PdfTextString(fieldName) + " /F 132 /P " +
                    Ref(pageNum) + ' ';
  if (visible) {
    text += "/Rect " + RectText(box) + " /AP << /N " + Ref(appearanceNum) + " >> ";
  } else {
    text += "/Rect [0 0 0 0] ";
  }
  return text + lock + "/V " + Ref(widgetNum + 1) + " >>";
}

// The look on a further page: a locked stamp that shows the same appearance.
// Readers of signatures see one field with one widget; the stamps are part
// of the signed revision.
QByteArray LookStampText(int pageNum, const TBox &box, int appearanceNum) {
  return "<< /Type /Annot /Subtype /Stamp /F 196 /P " + Ref(pageNum) + " /Rect " + RectText(box) + " /AP << /N " +
         Ref(appearanceNum) + " >> >>";
}

// The signature dictionary. The first signature may certify the document
// (DocMDP); a later one that locks the document does so with a field lock
// over all fields, the only kind a later signature may carry.
QByteArray SignatureText(const TSignOptions &options, bool certify) {
  if (options.DocTimestamp)
    return "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 /ByteRange " +
           kByteRangePlaceholder + '\n' + kContentsKey + QByteArray(2 * kSignatureCmsRoom, '0') + "> >>";
  const QDateTime time = options.Time.isValid() ? options.Time : QDateTime::currentDateTime();
  QByteArray text = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name " +
                    PdfTextString(options.SignerName) + " /M (" + PdfDate(time) + ") ";
  if (options.LockDocument && certify) {
    text += "/Reference [ << /Type /SigRef /TransformMethod /DocMDP "
            "/TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >> ] ";
  } else if (options.LockDocument) {
    text += "/Reference [ << /Type /SigRef /TransformMethod /FieldMDP "
            "/TransformParams << /Type /TransformParams /Action /All /P 1 /V /1.2 >> >> ] ";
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

void AttachToPage(TPdfUpdate &update, const TPdfFile &file, int pageNum, const QList<int> &annots) {
  const QByteArray page = ReadObject(file, pageNum);
  const QByteArray value = DictValue(page, "/Annots");
  const int arrayNum = RefNumber(value);
  QByteArray array = arrayNum >= 0 ? ReadObject(file, arrayNum) : value;
  for (const int annot : annots) array = WithWidget(array, annot);
  if (arrayNum >= 0)
    AppendObject(update, file, arrayNum, array);
  else
    AppendObject(update, file, pageNum, SetDictEntry(page, "/Annots", array));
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

// ---- the look ------------------------------------------------------------

// Copies the objects a page of another PDF needs into the update under new
// numbers, stream data as it is stored (filters kept).
class TObjectCopier {
public:
  TObjectCopier(TPdfUpdate &update, const TPdfFile &file, int &next) : FUpdate(update), FFile(file), FNext(next) {}

  // The value's text with every reference renumbered (the objects it refers
  // to are queued for WriteQueued).
  QByteArray Copy(QPDFObjectHandle h) {
    if (h.isIndirect()) return Ref(NumberFor(h));
    if (h.isDictionary()) {
      QByteArray text = "<<";
      for (const std::string &key : h.getKeys())
        text += ' ' + QByteArray::fromStdString(QPDFObjectHandle::newName(key).unparse()) + ' ' + Copy(h.getKey(key));
      return text + " >>";
    }
    if (h.isArray()) {
      QByteArray text = "[";
      for (const QPDFObjectHandle &item : h.getArrayAsVector()) text += ' ' + Copy(item);
      return text + " ]";
    }
    return QByteArray::fromStdString(h.unparse());
  }

  void WriteQueued() {
    while (!FQueue.empty()) {
      QPDFObjectHandle h = FQueue.front();
      FQueue.erase(FQueue.begin());
      const int num = FNumbers.at(h.getObjGen());
      if (!h.isStream()) {
        // A copy of the object itself, not of the reference to it.
        QPDFObjectHandle direct = h.shallowCopy();
        AppendObject(FUpdate, FFile, num, Copy(direct));
        continue;
      }
      QPDFObjectHandle dict = h.getDict().shallowCopy();
      dict.removeKey("/Length");
      const std::shared_ptr<Buffer> raw = h.getRawStreamData();
      const QByteArray data(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize()));
      QByteArray text = Copy(dict);
      text.chop(2);
      AppendObject(FUpdate, FFile, num,
                   text + "/Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
  }

private:
  int NumberFor(QPDFObjectHandle h) {
    const auto found = FNumbers.find(h.getObjGen());
    if (found != FNumbers.end()) return found->second;
    const int num = FNext++;
    FNumbers.emplace(h.getObjGen(), num);
    FQueue.push_back(h);
    return num;
  }

  TPdfUpdate &FUpdate;
  const TPdfFile &FFile;
  int &FNext;
  std::map<QPDFObjGen, int> FNumbers;
  std::vector<QPDFObjectHandle> FQueue;
};

QByteArray StreamBytes(QPDFObjectHandle stream) {
  const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  return QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
}

struct TLookForm {
  int Num = -1;
  double Width = 0, Height = 0;
};

// The first page of lookPdf as a form XObject of the update.
TLookForm ImportLook(TPdfUpdate &update, const TPdfFile &file, int &next, const QByteArray &lookPdf) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("look", lookPdf.constData(), size_t(lookPdf.size()));
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    if (pages.empty()) SignFail(kBadLook);
    QPDFObjectHandle page = pages.front();
    const QPDFObjectHandle::Rectangle box = page.getKey("/MediaBox").getArrayAsRectangle();
    QByteArray content;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) content = StreamBytes(contents);
    if (contents.isArray())
      for (const QPDFObjectHandle &part : contents.getArrayAsVector()) content += StreamBytes(part) + '\n';
    TLookForm look{next++, box.urx - box.llx, box.ury - box.lly};
    TObjectCopier copier(update, file, next);
    const QByteArray resources = copier.Copy(page.getKey("/Resources"));
    AppendObject(update, file, look.Num,
                 "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [" + RectNumber(box.llx) + ' ' +
                     RectNumber(box.lly) + ' ' + RectNumber(box.urx) + ' ' + RectNumber(box.ury) + "] /Resources " +
                     (resources == "null" ? QByteArray("<< >>") : resources) + " /Length " +
                     QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    copier.WriteQueued();
    return look;
  } catch (const std::exception &) {
    SignFail(kBadLook);
  }
}

// The background as a JPEG image XObject (a flate-packed one when JPEG
// cannot be written).
int AppendBackground(TPdfUpdate &update, const TPdfFile &file, int &next, const QImage &picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  QByteArray data;
  QByteArray filter = "/DCTDecode";
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly) || !rgb.save(&buffer, "JPG", 85)) {
    QByteArray raw;
    for (int y = 0; y < rgb.height(); ++y)
      raw.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    data = qCompress(raw).mid(4);  // the zlib stream without Qt's length prefix
    filter = "/FlateDecode";
  }
  const int num = next++;
  AppendObject(update, file, num,
               "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
                   QByteArray::number(rgb.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " +
                   filter + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
  return num;
}

// Turns the look drawn upright into the page's own space: the page is shown
// turned clockwise, so the look is turned the other way.
QByteArray TurnMatrix(int rotation) {
  switch (QuarterTurns(rotation)) {
    case 1: return "[0 1 -1 0 0 0]";
    case 2: return "[-1 0 0 -1 0 0]";
    case 3: return "[0 -1 1 0 0 0]";
    default: return "[1 0 0 1 0 0]";
  }
}

// The look's parts, shared by every widget of the signature.
struct TLookParts {
  int Background = -1;
  TLookForm Look;
  double Width = 0, Height = 0;  // the box as shown
};

// The appearance of one widget: background and look over the box as shown,
// turned for the page's rotation.
QByteArray AppearanceOf(const TLookParts &parts, int rotation) {
  const QByteArray w = RectNumber(parts.Width), h = RectNumber(parts.Height);
  QByteArray content, xobjects;
  if (parts.Background >= 0) {
    content += "q " + w + " 0 0 " + h + " 0 0 cm /Bg Do Q\n";
    xobjects += "/Bg " + Ref(parts.Background) + ' ';
  }
  if (parts.Look.Num >= 0 && parts.Look.Width > 0 && parts.Look.Height > 0) {
    content += "q " + QByteArray::number(parts.Width / parts.Look.Width, 'f', 5) + " 0 0 " +
               QByteArray::number(parts.Height / parts.Look.Height, 'f', 5) + " 0 0 cm /Look Do Q\n";
    xobjects += "/Look " + Ref(parts.Look.Num) + ' ';
  }
  return "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [0 0 " + w + ' ' + h + "] /Matrix " +
         TurnMatrix(rotation) + " /Resources << /XObject << " + xobjects + ">> >> /Length " +
         QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
}

// The box as it is shown on a page turned by rotation.
void ShownSize(const TBox &box, int rotation, double &width, double &height) {
  const bool turned = QuarterTurns(rotation) % 2 == 1;
  width = turned ? box.Height() : box.Width();
  height = turned ? box.Width() : box.Height();
}

// ---- what the file holds already --------------------------------------------

// A hexadecimal string's bytes; literal strings are left out (no writer of
// signatures uses them for /Contents).
QByteArray HexStringBytes(const QByteArray &text) {
  if (!text.startsWith('<') || !text.endsWith('>')) return {};
  return QByteArray::fromHex(text.mid(1, text.size() - 2));
}

void AddSignedValue(const TPdfFile &file, const QByteArray &value, TSignedState &state) {
  try {
    const QByteArray sig = ResolveValue(file, value);
    const QByteArray contents = HexStringBytes(DictValue(sig, "/Contents"));
    if (contents.isEmpty()) return;
    const bool stamp = DictValue(sig, "/Type") == "/DocTimeStamp" || DictValue(sig, "/SubFilter") == "/ETSI.RFC3161";
    state.Values << TSignedValue{contents, stamp};
  } catch (const EPdfRawError &) {
  }
}

void CollectFields(const TPdfFile &file, const QByteArray &fields, const QString &prefix, bool parentSig,
                   int depth, TSignedState &state) {
  if (depth > 32) return;
  for (const QByteArray &element : PdfArrayElements(ResolveValue(file, fields))) {
    QByteArray field;
    try {
      field = ResolveValue(file, element);
    } catch (const EPdfRawError &) {
      continue;  // a field that is not there names nothing
    }
    const QByteArray t = DictValue(field, "/T");
    const QString name = t.isEmpty() ? prefix : (prefix.isEmpty() ? QString() : prefix + u'.') + DecodeTextString(t);
    if (!t.isEmpty()) state.FieldNames << name;
    const QByteArray ft = DictValue(field, "/FT");
    const bool sig = ft.isEmpty() ? parentSig : ft == "/Sig";
    const QByteArray value = DictValue(field, "/V");
    if (sig && !value.isEmpty() && value != "null") {
      ++state.Signatures;
      AddSignedValue(file, value, state);
    }
    const QByteArray kids = DictValue(field, "/Kids");
    if (!kids.isEmpty()) CollectFields(file, kids, name, sig, depth + 1, state);
  }
}

int DocMdpPermission(const TPdfFile &file, const QByteArray &catalog) {
  const QByteArray perms = ResolveValue(file, DictValue(catalog, "/Perms"));
  const QByteArray docMdp = DictValue(perms, "/DocMDP");
  if (docMdp.isEmpty()) return 0;
  const QByteArray signature = ResolveValue(file, docMdp);
  for (const QByteArray &element : PdfArrayElements(ResolveValue(file, DictValue(signature, "/Reference")))) {
    const QByteArray reference = ResolveValue(file, element);
    if (DictValue(reference, "/TransformMethod") != "/DocMDP") continue;
    const QByteArray p = DictValue(ResolveValue(file, DictValue(reference, "/TransformParams")), "/P");
    const int permission = p.toInt();
    return permission >= 1 && permission <= 3 ? permission : 2;
  }
  return 2;  // certified without saying how: changes of forms and signatures are allowed
}

QString FreeFieldName(const QStringList &taken, const char *word) {
  for (int i = 1;; ++i) {
    const QString name = QString::fromLatin1(word) + QString::number(i);
    if (!taken.contains(name)) return name;
  }
}

// The page object of every widget, in the order of the options.
struct TWidgetPlace {
  int PageNum;
  TBox Box;
  int Rotation;
};

}  // namespace

TSignedState ReadSignedState(const TPdfFile &file) {
  TSignedState state;
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) return state;
  const QByteArray catalog = ReadObject(file, catalogNum);
  const QByteArray form = ResolveValue(file, DictValue(catalog, "/AcroForm"));
  if (form.startsWith("<<")) CollectFields(file, DictValue(form, "/Fields"), QString(), false, 0, state);
  state.DocMdp = DocMdpPermission(file, catalog);
  return state;
}

QList<TRectF> SignatureWidgetRects(const TPdfFile &file, int pageIndex) {
  QList<TRectF> rects;
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) return rects;
  int counter = 0;
  const int pageNum = FindPageObject(file, RefNumber(DictValue(ReadObject(file, catalogNum), "/Pages")), pageIndex,
                                     counter);
  if (pageNum < 0) return rects;
  for (const QByteArray &element : PdfArrayElements(ResolveValue(file, DictValue(ReadObject(file, pageNum), "/Annots")))) {
    try {
      const QByteArray annot = ResolveValue(file, element);
      QByteArray ft = DictValue(annot, "/FT");
      if (ft.isEmpty() && !DictValue(annot, "/Parent").isEmpty())
        ft = DictValue(ResolveValue(file, DictValue(annot, "/Parent")), "/FT");
      if (ft != "/Sig") continue;
      const std::vector<QByteArray> r = PdfArrayElements(DictValue(annot, "/Rect"));
      if (r.size() != 4) continue;
      const TRectF rect{r[0].toFloat(), r[1].toFloat(), r[2].toFloat(), r[3].toFloat()};
      if (rect.Left != rect.Right && rect.Top != rect.Bottom) rects << rect;
    } catch (const EPdfRawError &) {
    }
  }
  return rects;
}

QByteArray BuildSignedPdf(const TPdfFile &file, const TSignOptions &options, const TCmsSigner &sign) {
  CheckPlacement(options);
  // The new strings (field name, signer, time) are written unencrypted; in an
  // encrypted document every reader would decrypt them into garbage.
  if (!DictValue(file.Trailer, "/Encrypt").isEmpty()) SignFail(kEncrypted);
  const bool visible = options.PageIndex >= 0 && !options.DocTimestamp;
  const int catalogNum = RefNumber(DictValue(file.Trailer, "/Root"));
  if (catalogNum < 0) SignFail(kNoCatalog);
  QByteArray catalog = ReadObject(file, catalogNum);
  const int pagesNum = RefNumber(DictValue(catalog, "/Pages"));
  if (pagesNum < 0) SignFail(kNoPageTree);
  const TSignedState state = ReadSignedState(file);
  // A document time stamp is validation data, which even that permits.
  if (state.DocMdp == 1 && !options.DocTimestamp) SignFail(kCertifiedNoChanges);

  QList<TWidgetPlace> places;
  const auto pageOf = [&](int index) {
    int counter = 0;
    const int num = FindPageObject(file, pagesNum, index, counter);
    if (num < 0) SignFail(kNoPage);
    return num;
  };
  places << TWidgetPlace{pageOf(visible ? options.PageIndex : 0), SortedBox(options.Rect), options.Rotation};
  if (visible)
    for (const TSignWidget &more : options.MoreWidgets) {
      TSignOptions check = options;
      check.Rect = more.Rect;
      CheckPlacement(check);
      places << TWidgetPlace{pageOf(more.PageIndex), SortedBox(more.Rect), more.Rotation};
    }

  // The new objects take the numbers after the cross-reference table: the
  // field (with its widget when it has one), the signature dictionary, the
  // first appearance, then whatever the look and further widgets need.
  const int fieldNum = int(file.Offsets.size());
  int next = fieldNum + 3;
  const QString fieldName =
      FreeFieldName(state.FieldNames, options.DocTimestamp ? kDocTimestampFieldWord : kSignatureFieldWord);
  const bool certify = state.Signatures == 0 && !options.DocTimestamp;
  const QByteArray lock = options.LockDocument && !certify ? "/Lock << /Type /SigFieldLock /Action /All >> " : "";
  // The field's own widget on the first place, a stamp on every further one.
  QList<int> widgets{fieldNum};
  for (qsizetype i = 1; i < places.size(); ++i) widgets << next++;

  TPdfUpdate update;
  const TWidgetPlace &first = places.first();
  AppendObject(update, file, fieldNum,
               WidgetText(fieldNum, first.PageNum, visible, first.Box, fieldName, lock, fieldNum + 2));
  AppendObject(update, file, fieldNum + 1, SignatureText(options, certify));
  if (visible) {
    const bool drawn = !options.LookPdf.isEmpty() || !options.Background.isNull();
    TLookParts parts;
    ShownSize(first.Box, first.Rotation, parts.Width, parts.Height);
    if (drawn) {
      if (!options.Background.isNull()) parts.Background = AppendBackground(update, file, next, options.Background);
      if (!options.LookPdf.isEmpty()) parts.Look = ImportLook(update, file, next, options.LookPdf);
      AppendObject(update, file, fieldNum + 2, AppearanceOf(parts, first.Rotation));
    } else {
      AppendObject(update, file, fieldNum + 2, AppearanceText(first.Box));
    }
    std::map<int, int> appearances{{QuarterTurns(first.Rotation), fieldNum + 2}};
    for (qsizetype i = 1; i < places.size(); ++i) {
      const int turns = QuarterTurns(places[i].Rotation);
      if (!appearances.count(turns)) {
        appearances[turns] = next++;
        AppendObject(update, file, appearances[turns],
                     drawn ? AppearanceOf(parts, places[i].Rotation) : AppearanceText(places[i].Box));
      }
    }
    for (qsizetype i = 1; i < places.size(); ++i)
      AppendObject(update, file, widgets[i],
                   LookStampText(places[i].PageNum, places[i].Box, appearances[QuarterTurns(places[i].Rotation)]));
  }
  // Each page once, with every annotation that goes on it.
  std::map<int, QList<int>> byPage;
  for (qsizetype i = 0; i < places.size(); ++i) byPage[places[i].PageNum] << widgets[i];
  for (const auto &[pageNum, annots] : byPage) AttachToPage(update, file, pageNum, annots);
  catalog = AttachToForm(update, file, catalog, fieldNum);
  if (options.LockDocument && certify)
    catalog = SetDictEntry(catalog, "/Perms", "<< /DocMDP " + Ref(fieldNum + 1) + " >>");
  AppendObject(update, file, catalogNum, catalog);

  QByteArray bytes = BuildIncrementalUpdate(file, update);
  FillSignature(bytes, file.Data.size(), update.Body, sign);
  return bytes;
}

TCmsSigner CertificateSigner(const TCertHandle &cert, const QString &tsaUrl, const TWithoutTimestamp &withoutTimestamp) {
  return [cert, tsaUrl, withoutTimestamp](const QByteArray &range1, const QByteArray &range2) {
    // The key signs once; a time stamp that cannot be had leaves that
    // signature to be used without it.
    const QByteArray cms = SignDetachedCms(range1, range2, cert, QString());
    if (tsaUrl.isEmpty()) return cms;
    try {
      return AddTimestampToCms(cms, tsaUrl);
    } catch (const ETsaError &e) {
      if (!withoutTimestamp || !withoutTimestamp(e)) throw;
      return cms;
    }
  };
}

void SignPdfFile(const QString &source, const QString &destination, const TCertHandle &cert,
                 const TSignOptions &options, const TWithoutTimestamp &withoutTimestamp) {
  CheckPlacement(options);
  WritePdfBytes(destination, BuildSignedPdf(ReadPdfForUpdate(source), options,
                                            CertificateSigner(cert, options.TsaUrl, withoutTimestamp)));
}
