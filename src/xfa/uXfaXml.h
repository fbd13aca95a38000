#pragma once

// Reading XFA packets with libxml2: never from the network, without a
// document type declaration and without entity expansion. Private to the
// XFA module.

#include <libxml/tree.h>

#include <QString>

#include <memory>

struct TXmlDocFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

// The parsed packet, or null when it is empty or not well-formed XML (the
// reason then goes to the log). Closing tags are read without blanks around
// their names, and an ampersand that starts no predefined or character
// reference is read as text. Raises EXfaError for a document type
// declaration or a packet beyond any real form's size.
TXmlDocPtr ParseXfaPacket(const QString &text, const char *packetName);

// Element names compare by local name without regard to case.
QString LocalName(const xmlNode *node);
bool IsNamed(const xmlNode *node, const char *name);
bool IsElement(const xmlNode *node);
// The first element child with that local name, or null.
xmlNode *ChildNamed(const xmlNode *node, const char *name);
xmlNode *FirstElementChild(const xmlNode *node);
// The attribute's text (untrimmed), or an empty string.
QString Attr(const xmlNode *node, const char *name);
bool HasAttr(const xmlNode *node, const char *name);
// The text and CDATA directly inside the element (entity references stay
// unexpanded, so nothing a packet declares can grow here).
QString OwnText(const xmlNode *node);
