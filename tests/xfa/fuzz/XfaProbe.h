#pragma once

#include <QByteArray>
#include <QString>

// XFA layout of any XML: the input is a template packet, optionally followed
// by a line "--datasets--" and a datasets packet. The layout is built for
// both variants, drawn into a small picture and asked for its text boxes.
// Returns a description of the first broken promise (a layout of a size or
// box that is no number, an exception other than the program's refusal), or
// an empty text. Needs a QGuiApplication.
QString ProbeXfaLayout(const QByteArray &bytes);

// The separator between the two packets of an input.
inline constexpr char kXfaDatasetsLine[] = "\n--datasets--\n";
