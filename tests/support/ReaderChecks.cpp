/*
 * Checks written PDFs through outside readers. MissingResources reads qpdf's JSON with stream data
 * decoded and inlined, scans each page's content for the resource names its operators use, and
 * looks each name up in the resources in force, recursing into form XObjects. ReaderComplaints
 * splits the shared judge's output into lines, and PopplerPage renders one page with pdftoppm.
 * TQpdfJson holds the parsed object map and page list that CheckContent and MissingResources
 * share.
 */
#include "ReaderChecks.h"

#include "PdfFacts.h"
#include "TestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace korvane::test {

namespace {

// The objects of a file as qpdf --json shows them, stream data decoded.
class TQpdfJson {
public:
  // Generalized filters such as Flate are undone and stream data is inlined as base64, so
  // StreamData yields the operators as plain bytes.
  explicit TQpdfJson(const QString &pdf) {
    const TRunResult r =
        RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                            QStringLiteral("--json-key=qpdf"), QStringLiteral("--json-stream-data=inline"),
                                            QStringLiteral("--decode-level=generalized"), pdf});
    const QJsonObject root = QJsonDocument::fromJson(r.Output).object();
    FPages = root[QStringLiteral("pages")].toArray();
    FObjects = root[QStringLiteral("qpdf")].toArray().at(1).toObject();
  }
  // False when qpdf failed or printed no JSON.
  bool Valid() const { return !FObjects.isEmpty(); }
  const QJsonArray &Pages() const { return FPages; }

  // A value with a reference followed (a stream gives its dictionary).
  QJsonValue Resolve(const QJsonValue &value) const {
    // Any string ending in " R" counts as a reference. A missing object resolves to undefined, so
    // Dict gives an empty object.
    const QString ref = value.toString();
    if (!ref.endsWith(QStringLiteral(" R"))) return value;
    const QJsonObject entry = FObjects[QStringLiteral("obj:") + ref].toObject();
    if (entry.contains(QStringLiteral("value"))) return entry[QStringLiteral("value")];
    return entry[QStringLiteral("stream")].toObject()[QStringLiteral("dict")];
  }
  QJsonObject Dict(const QJsonValue &value) const { return Resolve(value).toObject(); }
  // Takes the reference itself, not a resolved value; a non-stream or unknown reference gives
  // empty data.
  QByteArray StreamData(const QJsonValue &ref) const {
    const QJsonObject stream = FObjects[QStringLiteral("obj:") + ref.toString()].toObject()[QStringLiteral("stream")].toObject();
    return QByteArray::fromBase64(stream[QStringLiteral("data")].toString().toLatin1());
  }
  // The page's resources, inherited through the page tree where the page has none.
  QJsonObject PageResources(QJsonValue node) const {
    // Follows /Parent at most 32 steps and the first /Resources found wins. If none is found the
    // result is an empty object, so every name the page uses is reported.
    for (int depth = 0; depth < 32; ++depth) {
      const QJsonObject dict = Dict(node);
      if (dict.contains(QStringLiteral("/Resources"))) return Dict(dict[QStringLiteral("/Resources")]);
      if (!dict.contains(QStringLiteral("/Parent"))) break;
      node = dict[QStringLiteral("/Parent")];
    }
    return {};
  }

private:
  QJsonArray FPages;
  QJsonObject FObjects;
};

// Maps each operator that names a resource to the resource subdictionary it looks in; cs and CS
// share /ColorSpace.
const QHash<QString, QString> &CategoryOfOperator() {
  static const QHash<QString, QString> categories = {
      {QStringLiteral("gs"), QStringLiteral("/ExtGState")}, {QStringLiteral("Tf"), QStringLiteral("/Font")},
      {QStringLiteral("Do"), QStringLiteral("/XObject")},   {QStringLiteral("sh"), QStringLiteral("/Shading")},
      {QStringLiteral("cs"), QStringLiteral("/ColorSpace")}, {QStringLiteral("CS"), QStringLiteral("/ColorSpace")}};
  return categories;
}

// Colour space names that cs and CS may use without a resource entry.
bool DeviceColourSpace(const QString &name) {
  return name == QLatin1String("/DeviceRGB") || name == QLatin1String("/DeviceGray") ||
         name == QLatin1String("/DeviceCMYK") || name == QLatin1String("/Pattern");
}

// Checks one content stream (and the forms it draws) against its resources.
void CheckContent(const TQpdfJson &json, const QByteArray &content, const QJsonObject &resources, int depth,
                  const QString &where, QStringList &missing) {
  // Matches a name followed only by whitespace and then one of the operators, as in "/GS2 gs". The
  // content is read as Latin-1, so each byte stays one character.
  static const QRegularExpression use(QStringLiteral(R"((/[^\s/\[\]<>(){}%]+)\s+(gs|Tf|Do|sh|cs|CS)\b)"));
  for (auto it = use.globalMatch(QString::fromLatin1(content)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString name = m.captured(1), category = CategoryOfOperator().value(m.captured(2));
    if (category == QLatin1String("/ColorSpace") && DeviceColourSpace(name)) continue;
    // Example: "/GS2 gs" on page 2 looks for /GS2 in the /ExtGState dictionary. If it is absent,
    // "page 2: /ExtGState /GS2" is added once, however often the name is used.
    const QJsonObject names = json.Dict(resources[category]);
    if (!names.contains(name)) {
      const QString entry = where + u' ' + category + u' ' + name;
      if (!missing.contains(entry)) missing.append(entry);
      continue;
    }
    const QJsonObject form = json.Dict(names[name]);
    // Only form XObjects are entered, and only four levels deep. A form without its own /Resources
    // inherits the caller's, and its entries get the form's name in their prefix, as in "page 1:
    // /Fm0 /Font /F3".
    if (category == QLatin1String("/XObject") && form[QStringLiteral("/Subtype")] == QStringLiteral("/Form") &&
        depth < 4) {
      const QJsonObject own = form.contains(QStringLiteral("/Resources")) ? json.Dict(form[QStringLiteral("/Resources")])
                                                                           : resources;
      CheckContent(json, json.StreamData(names[name]), own, depth + 1, where + u' ' + name, missing);
    }
  }
}

}  // namespace

QStringList MissingResources(const QString &pdf) {
  const TQpdfJson json(pdf);
  if (!json.Valid()) return {QStringLiteral("qpdf --json cannot read ") + pdf};
  QStringList missing;
  for (const QJsonValue &page : json.Pages()) {
    const QJsonObject entry = page.toObject();
    QByteArray content;
    // Joins the streams with newlines so that a token at the end of one cannot run into the start
    // of the next.
    for (const QJsonValue &stream : entry[QStringLiteral("contents")].toArray()) content += json.StreamData(stream) + '\n';
    const QString where = QStringLiteral("page %1:").arg(entry[QStringLiteral("pageposfrom1")].toInt());
    CheckContent(json, content, json.PageResources(entry[QStringLiteral("object")]), 0, where, missing);
  }
  return missing;
}

QStringList ReaderComplaints(const QString &pdf) {
  const TRunResult judged = JudgePdf(pdf);
  // Exit code 0 means no complaints whatever the output says. A failure that prints nothing still
  // yields one line, so the list is never empty on failure.
  if (judged.ExitCode == 0) return {};
  QStringList complaints = QString::fromUtf8(judged.Output).split(u'\n', Qt::SkipEmptyParts);
  if (complaints.isEmpty()) complaints.append(QStringLiteral("judge-pdf failed"));
  return complaints;
}

QImage PopplerPage(const QString &pdf, int page) {
  // Each call gets a fresh temporary directory. -singlefile makes pdftoppm write exactly base.png
  // with no page suffix, and a failed render gives a null image.
  const QString base = NewTempDir(QStringLiteral("poppler")) + QStringLiteral("/page");
  const QString number = QString::number(page);
  RunProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, base});
  return QImage(base + QStringLiteral(".png"));
}

}  // namespace korvane::test
