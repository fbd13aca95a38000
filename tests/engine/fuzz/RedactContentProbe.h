#pragma once

#include <QByteArray>
#include <QString>

// The content-stream editor of redaction over any content: a page whose
// content is bytes (with a font /F1, an 8 x 8 image /Im1 and a form /Fm1 that
// draws the same content with the font and the image) is
// redacted under a box over its middle. Returns a description of the first
// broken promise (an exception other than the program's refusal, a written
// file the engine cannot open or whose page count changed), or an empty
// text. The engine must be loadable.
QString ProbeRedactContent(const QByteArray &content);
