// Reading XFA packets with libxml2.

#include "uXfaXml.h"

#include "uLog.h"
#include "uXfa.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <QByteArrayAlgorithms>

#include <cstring>


namespace {

// The part of a (possibly prefixed) name after its last ":".
const char *LocalPart(const xmlChar *name) {
  const char *text = reinterpret_cast<const char *>(name);
  const char *colon = std::strrchr(text, ':');
  return colon ? colon + 1 : text;
}

// The largest packet read; real templates stay far below it, and the
// document tree of a packet takes several times its size.
constexpr qsizetype kMaxPacketChars = 16 * 1024 * 1024;

// The most elements and attributes a packet may have: the document tree
// takes about 150 bytes for each, and real templates have some tens of
// thousands.
constexpr long kMaxNodes = 400000;

// Counts the elements and attributes the parser builds and stops it past
// the limit (one parse per thread at a time).
struct TNodeGuard {
  startElementNsSAX2Func Next = nullptr;
  long Count = 0;
  bool Exceeded = false;
};
thread_local TNodeGuard *CurrentGuard = nullptr;

void CountingStartElement(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                          int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaultedCount,
                          const xmlChar **attributes) {
  TNodeGuard *guard = CurrentGuard;
  guard->Count += 1 + attributeCount;
  if (guard->Count > kMaxNodes) {
    guard->Exceeded = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    return;
  }
  guard->Next(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount, attributes);
}

struct TParserCtxtFree {
  void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whether text at i starts a predefined entity or a character reference.
bool StartsReference(const QString &text, qsizetype i) {
  const QStringView rest = QStringView(text).mid(i + 1, 12);
  for (const char *name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
    if (rest.startsWith(QLatin1String(name))) return true;
  if (!rest.startsWith(u'#')) return false;
  const bool hex = rest.size() > 1 && rest[1] == u'x';
  qsizetype j = hex ? 2 : 1;
  const qsizetype digits = j;
  while (j < rest.size() && (rest[j].isDigit() || (hex && QStringLiteral("abcdefABCDEF").contains(rest[j])))) ++j;
  return j > digits && j < rest.size() && rest[j] == u';';
}

// Copies text from i through the end marker (or to the end) unchanged.
qsizetype CopyThrough(const QString &text, qsizetype i, QLatin1String end, QString &out) {
  const qsizetype found = text.indexOf(end, i);
  const qsizetype stop = found < 0 ? text.size() : found + end.size();
  out += QStringView(text).mid(i, stop - i);
  return stop;
}

// Forms exported by some tools carry blanks inside closing tags ("</a >" is
// fine, "</ a>" is not) and bare ampersands in data; both are read as the
// form's author meant them. Comments and CDATA sections stay as they are.
QString RepairMarkup(const QString &text) {
  QString out;
  out.reserve(text.size() + text.size() / 64);
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c == u'<' && QStringView(text).mid(i, 4) == u"<!--") {
      i = CopyThrough(text, i, QLatin1String("-->"), out);
    } else if (c == u'<' && QStringView(text).mid(i, 9) == u"<![CDATA[") {
      i = CopyThrough(text, i, QLatin1String("]]>"), out);
    } else if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'/') {
      qsizetype j = i + 2;
      while (j < text.size() && IsBlank(text[j])) ++j;
      const qsizetype nameStart = j;
      while (j < text.size() && !IsBlank(text[j]) && text[j] != u'>' && text[j] != u'<') ++j;
      const qsizetype nameEnd = j;
      while (j < text.size() && IsBlank(text[j])) ++j;
      if (j < text.size() && text[j] == u'>') {
        out += QLatin1String("</");
        out += QStringView(text).mid(nameStart, nameEnd - nameStart);
        out += QLatin1Char('>');
        i = j + 1;
      } else {
        out += QLatin1String("</");
        i += 2;
      }
    } else if (c == u'&' && !StartsReference(text, i)) {
      out += QLatin1String("&amp;");
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

TXmlDocPtr ParseXfaPacket(const QString &text, const char *packetName) {
  QByteArray utf8;
  {
    // The copies of the text go before the document tree is built.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return nullptr;
    if (trimmed.size() > kMaxPacketChars)
      throw EXfaError(QStringLiteral("Formulář XFA je příliš velký, nelze jej zobrazit."));
    if (trimmed.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive))
      throw EXfaError(QStringLiteral("Formulář XFA obsahuje deklaraci typu dokumentu, nelze jej zobrazit."));
    // Every element starts with "<": too many of them is refused before any work.
    if (trimmed.count(QLatin1Char('<')) > kMaxNodes)
      throw EXfaError(QStringLiteral("Formulář XFA je příliš rozsáhlý, nelze jej zobrazit."));
    utf8 = RepairMarkup(trimmed).toUtf8();
  }
  static const bool initialised = (xmlInitParser(), true);
  Q_UNUSED(initialised);
  std::unique_ptr<xmlParserCtxt, TParserCtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) return nullptr;
  // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay
  // unexpanded, nothing is loaded and the parser's depth limit holds.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  TNodeGuard guard;
  guard.Next = ctxt->sax->startElementNs;
  ctxt->sax->startElementNs = &CountingStartElement;
  CurrentGuard = &guard;
  TXmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
  CurrentGuard = nullptr;
  if (guard.Exceeded)
    throw EXfaError(QStringLiteral("Formulář XFA je příliš rozsáhlý, nelze jej zobrazit."));
  if (!doc || !ctxt->wellFormed) {
    const xmlError *error = xmlCtxtGetLastError(ctxt.get());
    const QString reason = error && error->message ? QString::fromUtf8(error->message).trimmed() : QString();
    LogFmt(QStringLiteral("XFA: paket %s neni XML (%s)"), {QString::fromLatin1(packetName), reason});
    return nullptr;
  }
  return doc;
}

QString LocalName(const xmlNode *node) {
  if (!node || !node->name) return QString();
  return QString::fromUtf8(LocalPart(node->name));
}

bool IsElement(const xmlNode *node) { return node && node->type == XML_ELEMENT_NODE; }

bool IsNamed(const xmlNode *node, const char *name) {
  return IsElement(node) && node->name && qstricmp(LocalPart(node->name), name) == 0;
}

xmlNode *ChildNamed(const xmlNode *node, const char *name) {
  if (!node) return nullptr;
  for (xmlNode *child = node->children; child; child = child->next)
    if (IsNamed(child, name)) return child;
  return nullptr;
}

xmlNode *FirstElementChild(const xmlNode *node) {
  if (!node) return nullptr;
  for (xmlNode *child = node->children; child; child = child->next)
    if (IsElement(child)) return child;
  return nullptr;
}

namespace {

const xmlAttr *FindAttr(const xmlNode *node, const char *name) {
  if (!IsElement(node)) return nullptr;
  for (const xmlAttr *attr = node->properties; attr; attr = attr->next)
    if (attr->name && qstricmp(LocalPart(attr->name), name) == 0) return attr;
  return nullptr;
}

}  // namespace

bool HasAttr(const xmlNode *node, const char *name) { return FindAttr(node, name) != nullptr; }

QString Attr(const xmlNode *node, const char *name) {
  const xmlAttr *attr = FindAttr(node, name);
  if (!attr) return QString();
  QString value;
  for (const xmlNode *part = attr->children; part; part = part->next)
    if (part->type == XML_TEXT_NODE && part->content)
      value += QString::fromUtf8(reinterpret_cast<const char *>(part->content));
  return value;
}

QString OwnText(const xmlNode *node) {
  QString text;
  if (!node) return text;
  for (const xmlNode *part = node->children; part; part = part->next)
    if ((part->type == XML_TEXT_NODE || part->type == XML_CDATA_SECTION_NODE) && part->content)
      text += QString::fromUtf8(reinterpret_cast<const char *>(part->content));
  return text;
}
