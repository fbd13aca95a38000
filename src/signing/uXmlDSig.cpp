// Exclusive canonical XML without comments over the UTF-8 bytes of a
// document, and the enveloped-signature check of the trusted lists.

#include "uXmlDSig.h"

#include "uCert.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Only elements in this namespace are treated as signature parts; a Signature element in another
// namespace is canonicalized like any other element.
const QByteArray kDsigNs = QByteArrayLiteral("http://www.w3.org/2000/09/xmldsig#");
// The prefix "xml" always resolves to this URI without a declaration, and is never written as a
// namespace declaration.
const QByteArray kXmlNs = QByteArrayLiteral("http://www.w3.org/XML/1998/namespace");
// A reference's semicolon must follow its ampersand within this many bytes; otherwise the
// ampersand is literal text.
constexpr qsizetype kReferenceReach = 12;

// Every byte up to and including the space counts as blank, control bytes too. UTF-8 lead and
// continuation bytes are never blank because of the unsigned cast.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

QByteArrayView TrimmedRight(QByteArrayView text) {
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text;
}

// Returns -1 when from is at or past the end, so callers may pass one past a closing quote or
// bracket.
qsizetype FindChar(QByteArrayView text, char c, qsizetype from) {
  if (from >= text.size()) return -1;
  const void *hit = std::memchr(text.data() + from, c, static_cast<size_t>(text.size() - from));
  return hit ? static_cast<const char *>(hit) - text.data() : -1;
}

// Encodes a code point as one to four UTF-8 bytes; for example U+00E9 gives 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void AppendUtf8(QByteArray &out, char32_t cp) {
  if (cp < 0x80) {
    out.append(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.append(static_cast<char>(0xC0 | (cp >> 6)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(static_cast<char>(0xE0 | (cp >> 12)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.append(static_cast<char>(0xF0 | (cp >> 18)));
    out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point of a numeric reference body ("#65", "#x41"); 0 when it is
// not one or names no character.
char32_t NumericReference(QByteArrayView name) {
  // Assumes name[0] is the number sign; for example "#x41" reads digits "41" as hex, 4*16+1 = 65.
  const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
  const QByteArrayView digits = name.sliced(hex ? 2 : 1);
  if (digits.isEmpty()) return 0;
  char32_t cp = 0;
  for (const char c : digits) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return 0;
    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(value);
    // Checked after each digit, so cp never grows past 0x10FFFF*16+15 and cannot wrap.
    if (cp > 0x10FFFF) return 0;
  }
  // Surrogate halves name no character; a value of zero ("#0") likewise yields 0 and so counts as
  // not a reference.
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return cp;
}

// The reference starting at the ampersand text[at]: its length including the
// semicolon and its character, or 0 when the ampersand is literal text.
qsizetype DecodeReference(QByteArrayView text, qsizetype at, char32_t &cp) {
  // The semicolon is looked for only up to kReferenceReach bytes past the ampersand. A blank
  // before it means a bare ampersand, as in "a & b".
  const qsizetype limit = std::min(text.size(), at + 1 + kReferenceReach);
  qsizetype semi = at + 1;
  while (semi < limit && text[semi] != ';') {
    if (IsBlank(text[semi])) return 0;
    ++semi;
  }
  if (semi >= limit) return 0;
  const QByteArrayView name = text.sliced(at + 1, semi - at - 1);
  if (name == "amp") cp = '&';
  else if (name == "lt") cp = '<';
  else if (name == "gt") cp = '>';
  else if (name == "quot") cp = '"';
  else if (name == "apos") cp = '\'';
  else if (name.startsWith('#')) cp = NumericReference(name);
  else cp = 0;
  // The length counts from the ampersand through the semicolon, so "&amp;" gives 4-0+1 = 5.
  // Unknown names such as "&nbsp;" return 0 and stay as written text.
  return cp ? semi - at + 1 : 0;
}

// Canonical text escaping: only these four characters are replaced; every other code point is
// written as UTF-8.
void AppendTextChar(QByteArray &out, char32_t cp) {
  switch (cp) {
    case '&': out.append("&amp;"); break;
    case '<': out.append("&lt;"); break;
    case '>': out.append("&gt;"); break;
    case '\r': out.append("&#xD;"); break;
    default: AppendUtf8(out, cp);
  }
}

// Character data, escaped for the output; references are decoded first when
// asked (not in CDATA sections).
void AppendText(QByteArray &out, QByteArrayView raw, bool decode) {
  // Ordinary bytes are copied in runs; only the four special bytes stop the run and go through
  // AppendTextChar.
  qsizetype run = 0;
  const qsizetype size = raw.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char c = raw[i];
    if (c != '&' && c != '<' && c != '>' && c != '\r') continue;
    out.append(raw.sliced(run, i - run));
    char32_t cp = static_cast<unsigned char>(c);
    // In CDATA (decode false) an ampersand is never a reference and so is written as "&amp;".
    const qsizetype length = c == '&' && decode ? DecodeReference(raw, i, cp) : 0;
    // DecodeReference clears cp on a miss, so the original byte is restored here.
    if (length == 0) cp = static_cast<unsigned char>(c);
    AppendTextChar(out, cp);
    // Skips the rest of a decoded reference: for "&lt;", length 4 moves i by 3 and the loop's
    // increment passes the semicolon.
    i += std::max<qsizetype>(length, 1) - 1;
    run = i + 1;
  }
  out.append(raw.sliced(run));
}

// An attribute value as a parser reports it: references decoded, and white
// space written literally (tab, line feed) normalized to a blank.
QByteArray DecodeAttributeValue(QByteArrayView raw) {
  // Literal tab, line feed and carriage return become a blank, but the same characters written as
  // references (such as "&#9;") are kept and later written back as character references.
  QByteArray value;
  value.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    char32_t cp = 0;
    const qsizetype length = c == '&' ? DecodeReference(raw, i, cp) : 0;
    if (length > 0) {
      AppendUtf8(value, cp);
      i += length - 1;
    } else {
      value.append(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    }
  }
  return value;
}

// Canonical attribute escaping: '>' stays literal, while tab, line feed and carriage return become
// hex character references.
void AppendAttributeValue(QByteArray &out, QByteArrayView value) {
  qsizetype run = 0;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char *escaped = nullptr;
    switch (value[i]) {
      case '&': escaped = "&amp;"; break;
      case '<': escaped = "&lt;"; break;
      case '"': escaped = "&quot;"; break;
      case '\t': escaped = "&#x9;"; break;
      case '\n': escaped = "&#xA;"; break;
      case '\r': escaped = "&#xD;"; break;
      default: continue;
    }
    out.append(value.sliced(run, i - run));
    out.append(escaped);
    run = i + 1;
  }
  out.append(value.sliced(run));
}

// Splits at the first colon; a name without one has an empty (null) prefix and is wholly local.
void SplitQName(QByteArrayView qname, QByteArrayView &prefix, QByteArrayView &local) {
  const qsizetype colon = FindChar(qname, ':', 0);
  prefix = colon < 0 ? QByteArrayView() : qname.first(colon);
  local = colon < 0 ? qname : qname.sliced(colon + 1);
}

// Only unprefixed attributes match, so a prefixed "x:URI" is never taken for URI.
const TAttr *FindAttribute(const std::vector<TAttr> &attrs, QByteArrayView local) {
  for (const TAttr &a : attrs)
    if (a.Prefix.isEmpty() && a.Local == local) return &a;
  return nullptr;
}

// Turns CR LF and lone CR into LF, as an XML parser does before anything else; "a\r\nb\rc" becomes
// "a\nb\nc". Input without CR is returned unchanged.
QByteArray NormalizeLineEnds(const QByteArray &xml) {
  if (!xml.contains('\r')) return xml;
  QByteArray out;
  out.reserve(xml.size());
  for (qsizetype i = 0; i < xml.size(); ++i) {
    if (xml[i] != '\r') {
      out.append(xml[i]);
    } else {
      out.append('\n');
      if (i + 1 < xml.size() && xml[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace

// All names, prefixes and texts are views into FXml, so it holds the normalized copy for the
// object's lifetime.
TXmlCanon::TXmlCanon(const QByteArray &xml, TC14NMode mode) : FXml(NormalizeLineEnds(xml)), FMode(mode) {
  FOut.reserve(FXml.size() + 1024);
}

// Scans markup from '<' to '<', handing text, CDATA, processing instructions and tags to the On*
// handlers; comments are dropped.
void TXmlCanon::Run() {
  const qsizetype n = FXml.size();
  const QByteArrayView all(FXml);
  // A leading UTF-8 byte order mark is skipped and not written.
  qsizetype pos = all.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  // Stops on refusal, or once a cmSignedInfo run has closed its SignedInfo (FDone).
  while (pos < n && FOk && !FDone) {
    const qsizetype lt = FindChar(all, '<', pos);
    // Text runs from pos up to the next '<', or to the end when there is none.
    if ((lt < 0 ? n : lt) > pos) OnText(pos, lt < 0 ? n : lt);
    if (lt < 0) break;
    const QByteArrayView rest = all.sliced(lt);
    qsizetype end = -1;
    if (rest.startsWith("<!--")) {
      end = FXml.indexOf("-->", lt + 4);
      // When the terminator is missing, end is -1 and pos is meaningless, but the Refuse below
      // clears FOk and the loop stops.
      pos = end + 3;
    } else if (rest.startsWith("<![CDATA[")) {
      end = FXml.indexOf("]]>", lt + 9);
      if (end >= 0) OnCData(lt + 9, end);
      pos = end + 3;
    } else if (rest.startsWith("<?")) {
      end = FXml.indexOf("?>", lt + 2);
      if (end >= 0) OnProcessingInstruction(lt + 2, end);
      pos = end + 2;
    } else if (rest.startsWith("<!")) {
      // A document type declaration or any other "<!" markup leaves end at -1, which refuses the
      // input.
      end = -1;  // a document type declaration or other markup we do not read
    } else {
      // TagEnd skips quoted attribute values, so a '>' inside a value does not end the tag.
      end = TagEnd(lt + 1);
      const QByteArrayView tag = all.sliced(lt + 1, std::max<qsizetype>(end - lt - 1, 0));
      if (end >= 0) tag.startsWith('/') ? OnEndTag(tag.sliced(1)) : OnStartTag(tag);
      pos = end + 1;
    }
    if (end < 0) Refuse();
  }
  // Only a whole-document run requires every element closed and a root seen; a cmSignedInfo run
  // stops early by design.
  if (FMode == TC14NMode::cmDocument && (FDepth > 0 || !FRootClosed)) Refuse();
}

// Returns the position of the first '>' outside quotes, or -1 when a quote or the tag itself is
// never closed.
qsizetype TXmlCanon::TagEnd(qsizetype from) const {
  const char *data = FXml.constData();
  const qsizetype n = FXml.size();
  for (qsizetype i = from; i < n; ++i) {
    const char c = data[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      i = FindChar(FXml, c, i + 1);
      if (i < 0) return -1;
    }
  }
  return -1;
}

// Top-level text (between prolog items) is never written, but text is captured even while output
// is off, which is how values inside the left-out Signature are read.
void TXmlCanon::OnText(qsizetype from, qsizetype to) {
  const QByteArrayView text = QByteArrayView(FXml).sliced(from, to - from);
  if (FDepth > 0 && OutputOn()) AppendText(FOut, text, true);
  Capture(text);
}

// CDATA contents are written as escaped text without reference decoding, since canonical form has
// no CDATA sections.
void TXmlCanon::OnCData(qsizetype from, qsizetype to) {
  if (FDepth == 0) {
    Refuse();
    return;
  }
  const QByteArrayView text = QByteArrayView(FXml).sliced(from, to - from);
  if (OutputOn()) AppendText(FOut, text, false);
  Capture(text);
}

// FCapture is set by Collect at a start tag and reset at every end tag, including a child's, so
// only text before the first child end tag is collected.
void TXmlCanon::Capture(QByteArrayView text) {
  switch (FCapture) {
    case cpDigestValue: FParts.DigestValue.append(text); break;
    case cpSignatureValue: FParts.SignatureValue.append(text); break;
    case cpCertificate: FParts.CertB64.append(text); break;
    case cpNone: break;
  }
}

// Processing instructions other than the XML declaration are part of the
// canonical form; at the top level a line feed separates them from the root.
void TXmlCanon::OnProcessingInstruction(qsizetype from, qsizetype to) {
  // The target is everything up to the first blank; the data starts after the blanks that follow
  // it.
  const QByteArrayView body = QByteArrayView(FXml).sliced(from, to - from);
  qsizetype targetEnd = 0;
  while (targetEnd < body.size() && !IsBlank(body[targetEnd])) ++targetEnd;
  const QByteArrayView target = body.first(targetEnd);
  // An empty target and the XML declaration (target "xml" in any case) are dropped.
  if (target.isEmpty() || target.compare("xml", Qt::CaseInsensitive) == 0 || !OutputOn()) return;
  qsizetype dataStart = targetEnd;
  while (dataStart < body.size() && IsBlank(body[dataStart])) ++dataStart;
  // Before the root a line feed follows each instruction; after the root one precedes it.
  if (FDepth == 0 && FRootClosed) FOut.append('\n');
  FOut.append("<?").append(target);
  if (dataStart < body.size()) FOut.append(' ').append(body.sliced(dataStart));
  FOut.append("?>");
  if (FDepth == 0 && !FRootClosed) FOut.append('\n');
}

void TXmlCanon::OnStartTag(QByteArrayView tag) {
  // A self-closing tag "a/" is handled as a start tag followed at once by its end tag.
  const bool empty = tag.endsWith('/');
  if (empty) tag.chop(1);
  qsizetype nameEnd = 0;
  while (nameEnd < tag.size() && !IsBlank(tag[nameEnd])) ++nameEnd;
  TElem elem;
  elem.QName = tag.first(nameEnd);
  // A second root element is refused.
  if (elem.QName.isEmpty() || (FDepth == 0 && FRootClosed)) {
    Refuse();
    return;
  }
  SplitQName(elem.QName, elem.Prefix, elem.Local);
  // The marks are taken before ReadAttributes pushes this element's own declarations, so OnEndTag
  // can drop exactly those.
  FScopeMark.push_back(FScope.size());
  FRendMark.push_back(FRend.size());
  std::vector<TAttr> attrs;
  ReadAttributes(tag.sliced(nameEnd), attrs);
  FElems.push_back(elem);
  ++FDepth;
  // Resolved after the element's declarations are pushed, so they apply to its own name and
  // attributes; unprefixed attributes keep an empty URI.
  const QByteArray uri = Resolve(elem.Prefix);
  for (TAttr &a : attrs)
    if (!a.Prefix.isEmpty()) a.Uri = Resolve(a.Prefix);

  // The first Signature in the namespace, at any depth, is left out: FSkipAt makes OutputOn false
  // until its end tag.
  if (FMode == TC14NMode::cmDocument) {
    if (!FSignatureSeen && uri == kDsigNs && elem.Local == "Signature") {
      FSignatureSeen = true;
      FSkipAt = FDepth;
    } else if (FSkipAt > 0) {
      Collect(elem, uri, attrs);
    }
  } else {
    FindSignedInfo(elem, uri);
  }
  // Runs after FSkipAt or FEmitAt is set, so a left-out Signature's tag is not written and an
  // emitted SignedInfo's tag is.
  if (OutputOn()) WriteStartTag(elem, attrs);
  // Passing the element's own name makes the end-tag check in OnEndTag pass.
  if (empty) OnEndTag(elem.QName);
}

// Reads name="value" pairs; returns false on a missing '=' or quote. Namespace declarations go to
// FScope rather than attrs.
bool TXmlCanon::ReadAttributes(QByteArrayView text, std::vector<TAttr> &attrs) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < n && IsBlank(text[i])) ++i;
  };
  for (;;) {
    skipBlanks();
    if (i >= n) return true;
    const qsizetype nameStart = i;
    while (i < n && !IsBlank(text[i]) && text[i] != '=') ++i;
    const QByteArrayView name = text.sliced(nameStart, i - nameStart);
    skipBlanks();
    if (i >= n || text[i] != '=') return false;
    ++i;
    skipBlanks();
    if (i >= n || (text[i] != '"' && text[i] != '\'')) return false;
    // A value ends at the next quote of the same kind, so the other kind may appear inside it.
    const qsizetype close = FindChar(text, text[i], i + 1);
    if (close < 0) return false;
    QByteArray value = DecodeAttributeValue(text.sliced(i + 1, close - i - 1));
    i = close + 1;
    // An empty xmlns="" pushes an empty URI, which makes Resolve report no default namespace below
    // this point.
    if (name == "xmlns") {
      FScope.push_back({QByteArrayView(), std::move(value)});
    } else if (name.startsWith("xmlns:")) {
      FScope.push_back({name.sliced(6), std::move(value)});
    } else {
      TAttr attr;
      SplitQName(name, attr.Prefix, attr.Local);
      attr.Value = std::move(value);
      attrs.push_back(std::move(attr));
    }
  }
}

// Searches from the innermost declaration outward, so the nearest one wins; an undeclared prefix
// yields an empty URI.
QByteArray TXmlCanon::Resolve(QByteArrayView prefix) const {
  if (prefix == "xml") return kXmlNs;
  for (auto it = FScope.rbegin(); it != FScope.rend(); ++it)
    if (it->Prefix == prefix) return it->Uri;
  return {};
}

// What the nearest written ancestor declared for the prefix; empty when none was written.
QByteArray TXmlCanon::LastRendered(QByteArrayView prefix) const {
  for (auto it = FRend.rbegin(); it != FRend.rend(); ++it)
    if (it->Prefix == prefix) return it->Uri;
  return {};
}

void TXmlCanon::WriteStartTag(const TElem &elem, std::vector<TAttr> &attrs) {
  // The visibly used prefixes are the element's (possibly empty, meaning the default namespace)
  // and each distinct attribute prefix.
  std::vector<QByteArrayView> used{elem.Prefix};
  for (const TAttr &a : attrs)
    if (!a.Prefix.isEmpty() && std::find(used.begin(), used.end(), a.Prefix) == used.end()) used.push_back(a.Prefix);
  std::vector<TNsDecl> decls;
  for (const QByteArrayView prefix : used) {
    if (prefix == "xml") continue;
    QByteArray uri = Resolve(prefix);
    // A prefix is declared only when its URI differs from what an output ancestor already wrote.
    // For example, with a written <a xmlns="u">, a child <b> needs no declaration.
    if (uri != LastRendered(prefix)) decls.push_back({prefix, std::move(uri)});
  }
  // The new declarations are recorded before sorting; order does not matter here, as lookups go by
  // prefix.
  FRend.insert(FRend.end(), decls.begin(), decls.end());
  // Sorted by prefix, so the default namespace (empty prefix) comes first.
  std::sort(decls.begin(), decls.end(), [](const TNsDecl &a, const TNsDecl &b) { return a.Prefix < b.Prefix; });
  // Sorted by namespace URI, then local name; unprefixed attributes have an empty URI and so come
  // first.
  std::sort(attrs.begin(), attrs.end(), [](const TAttr &a, const TAttr &b) {
    const int byUri = QByteArrayView(a.Uri).compare(QByteArrayView(b.Uri));
    return byUri != 0 ? byUri < 0 : a.Local < b.Local;
  });
  FOut.append('<').append(elem.QName);
  for (const TNsDecl &d : decls) {
    FOut.append(" xmlns");
    if (!d.Prefix.isEmpty()) FOut.append(':').append(d.Prefix);
    FOut.append("=\"");
    AppendAttributeValue(FOut, d.Uri);
    FOut.append('"');
  }
  for (const TAttr &a : attrs) {
    FOut.append(' ');
    if (!a.Prefix.isEmpty()) FOut.append(a.Prefix).append(':');
    FOut.append(a.Local).append("=\"");
    AppendAttributeValue(FOut, a.Value);
    FOut.append('"');
  }
  FOut.append('>');
}

// Collects the signature's parts from the places XML Signature puts them,
// relative to the left-out Signature element: SignedInfo, SignatureValue and
// KeyInfo as its children, SignatureMethod and the Reference to the whole
// document inside that SignedInfo, DigestMethod and DigestValue inside that
// Reference. A second element at any of these places makes the signature
// ambiguous, and the input is refused, so that the parts checked are always
// the parts of the SignedInfo whose signature value is checked.
void TXmlCanon::Collect(const TElem &elem, const QByteArray &uri, const std::vector<TAttr> &attrs) {
  // Depths are taken relative to the left-out Signature: FSkipAt+1 for its children, then relative
  // to the recorded SignedInfo and Reference.
  if (uri != kDsigNs) return;
  const QByteArrayView local = elem.Local;
  // A second element at the same place refuses the whole input.
  const auto once = [this](bool &seen) {
    if (seen) Refuse();
    seen = true;
  };
  const auto algorithm = [&attrs] {
    const TAttr *a = FindAttribute(attrs, "Algorithm");
    return a ? a->Value : QByteArray();
  };
  if (FDepth == FSkipAt + 1) {
    if (local == "SignedInfo") {
      once(FSignedInfoSeen);
      FSignedInfoAt = FDepth;
    } else if (local == "SignatureValue") {
      once(FSignatureValueSeen);
      FCapture = cpSignatureValue;
    } else if (local == "KeyInfo" && !FKeyInfoSeen) {
      FKeyInfoSeen = true;
      FKeyInfoAt = FDepth;
    }
  } else if (FSignedInfoAt > 0 && FDepth == FSignedInfoAt + 1) {
    if (local == "SignatureMethod") {
      once(FSigMethodSeen);
      FParts.SigMethod = algorithm();
    } else if (const TAttr *ref = FindAttribute(attrs, "URI"); local == "Reference" && ref && ref->Value.isEmpty()) {
      once(FRefSeen);
      FRefAt = FDepth;
    }
  } else if (FRefAt > 0 && FDepth == FRefAt + 1) {
    if (local == "DigestMethod") {
      once(FDigestMethodSeen);
      FParts.DigestMethod = algorithm();
    } else if (local == "DigestValue") {
      once(FDigestValueSeen);
      FCapture = cpDigestValue;
    }
  } else if (FKeyInfoAt > 0 && FDepth > FKeyInfoAt && local == "X509Certificate" && !FCertSeen) {
    FCertSeen = true;
    FCapture = cpCertificate;
  }
}

// The SignedInfo emitted is the child of the first Signature element, the
// same one whose parts a cmDocument run collects.
void TXmlCanon::FindSignedInfo(const TElem &elem, const QByteArray &uri) {
  // Mirrors the choice in OnStartTag: the first Signature anywhere, and only its first direct
  // SignedInfo child.
  if (uri != kDsigNs) return;
  if (!FSignatureSeen && elem.Local == "Signature") {
    FSignatureSeen = true;
    FSignatureAt = FDepth;
  } else if (FSignatureAt > 0 && FEmitAt == 0 && FDepth == FSignatureAt + 1 && elem.Local == "SignedInfo") {
    FEmitAt = FDepth;
  }
}

void TXmlCanon::OnEndTag(QByteArrayView tag) {
  // The name after '/' must equal the innermost open element's name; trailing blanks are allowed,
  // leading ones are not.
  if (FDepth == 0 || TrimmedRight(tag) != FElems.back().QName) {
    Refuse();
    return;
  }
  FCapture = cpNone;
  // The left-out Signature's end tag is not written, and output resumes after it.
  if (FSkipAt == FDepth) {
    FSkipAt = 0;
  } else if (OutputOn()) {
    FOut.append("</").append(FElems.back().QName).append('>');
  }
  if (FDepth == FRefAt) FRefAt = 0;
  if (FDepth == FKeyInfoAt) FKeyInfoAt = 0;
  if (FDepth == FSignedInfoAt) FSignedInfoAt = 0;
  if (FDepth == FSignatureAt) FSignatureAt = 0;
  // Closing the emitted SignedInfo ends a cmSignedInfo run; Run stops scanning.
  if (FMode == TC14NMode::cmSignedInfo && FDepth == FEmitAt) {
    FEmitAt = 0;
    FDone = true;
  }
  // Drops the declarations pushed and rendered by this element.
  FScope.resize(FScopeMark.back());
  FScopeMark.pop_back();
  FRend.resize(FRendMark.back());
  FRendMark.pop_back();
  FElems.pop_back();
  // Once depth returns to zero the root is closed, and a later start tag is refused.
  if (--FDepth == 0) FRootClosed = true;
}

// ---- the signature check ----------------------------------------------------------

namespace {

// Blanks (line breaks in base64 text) are removed first; any other invalid character gives an
// empty result.
QByteArray DecodeBase64(const QByteArray &text) {
  QByteArray compact;
  compact.reserve(text.size());
  for (const char c : text)
    if (!IsBlank(c)) compact.append(c);
  const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  return result ? result.decoded : QByteArray();
}

// The lower-cased text after the last number sign of an algorithm address.
QByteArray AlgorithmName(const QByteArray &uri) { return uri.mid(uri.lastIndexOf('#') + 1).toLower(); }

// Only SHA-2 digests are accepted; any other name yields null and the check fails.
const EVP_MD *HashByName(QByteArrayView name) {
  if (name == "sha256") return EVP_sha256();
  if (name == "sha384") return EVP_sha384();
  if (name == "sha512") return EVP_sha512();
  return nullptr;
}

// Returns empty when hashing fails.
QByteArray Digest(const EVP_MD *md, const QByteArray &data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr) != 1) return {};
  return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

// The hash and padding named by a signature algorithm ("rsa-sha256",
// "ecdsa-sha384", "sha512-rsa-mgf1"); false for anything else.
bool SignatureAlgorithm(const QByteArray &name, const EVP_MD *&md, TSigPadding &padding) {
  // For example, "rsa-sha256" gives PKCS#1 padding with hash "sha256", and "sha512-rsa-mgf1" gives
  // PSS with the first six characters "sha512". An unmatched name leaves hash empty, so HashByName
  // fails.
  QByteArrayView hash;
  if (name.startsWith("ecdsa-")) {
    padding = TSigPadding::spEcdsa;
    hash = QByteArrayView(name).sliced(6);
  } else if (name.startsWith("rsa-")) {
    padding = TSigPadding::spPkcs1;
    hash = QByteArrayView(name).sliced(4);
  } else if (name.size() > 6 && QByteArrayView(name).sliced(6) == "-rsa-mgf1") {
    padding = TSigPadding::spPss;
    hash = QByteArrayView(name).first(6);
  }
  md = HashByName(hash);
  return md != nullptr;
}

// Two runs over the same input: the document run yields the canonical document and the signature
// parts; the SignedInfo run yields the signed bytes. Both pick the first Signature, so they agree.
bool CheckTslSignature(const QByteArray &xml, const QList<QByteArray> &allowedCerts, QByteArray *signedXml) {
  if (allowedCerts.isEmpty()) return false;
  TXmlCanon document(xml, TC14NMode::cmDocument);
  document.Run();
  if (!document.Ok()) return false;
  const TSigParts &parts = document.Parts();
  const QByteArray cert = DecodeBase64(parts.CertB64);
  const QByteArray signature = DecodeBase64(parts.SignatureValue);
  if (cert.isEmpty() || signature.isEmpty() || document.Bytes().isEmpty()) return false;
  // The decoded certificate must equal an allowed one byte for byte.
  if (!allowedCerts.contains(cert)) return false;
  const EVP_MD *digestMd = HashByName(AlgorithmName(parts.DigestMethod));
  // The digest covers the canonical document without the signature. The algorithm is taken from
  // the text after '#', so an Algorithm ending in "#sha256" selects SHA-256.
  if (!digestMd || Digest(digestMd, document.Bytes()) != DecodeBase64(parts.DigestValue)) return false;
  const EVP_MD *signatureMd = nullptr;
  TSigPadding padding = TSigPadding::spPkcs1;
  if (!SignatureAlgorithm(AlgorithmName(parts.SigMethod), signatureMd, padding)) return false;
  TXmlCanon signedInfo(xml, TC14NMode::cmSignedInfo);
  signedInfo.Run();
  if (!signedInfo.Ok() || signedInfo.Bytes().isEmpty()) return false;
  // The SignedInfo is hashed with the signature method's digest, and that hash is passed with the
  // raw signature value and padding.
  if (!VerifyRawSignature(cert, Digest(signatureMd, signedInfo.Bytes()), signature, padding)) return false;
  if (signedXml) *signedXml = document.Bytes();
  return true;
}

}  // namespace

// The output is cleared first and written only on success, so a failed check leaves it empty;
// every exception becomes false.
bool VerifyTslSignature(const QByteArray &xml, const QList<QByteArray> &allowedCerts, QByteArray *signedXml) {
  if (signedXml) signedXml->clear();
  try {
    return CheckTslSignature(xml, allowedCerts, signedXml);
  } catch (...) {
    return false;
  }
}
