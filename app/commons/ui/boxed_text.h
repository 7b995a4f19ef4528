#pragma once

#include <QString>

class QFont;

// A text from the server or a file as a box of the given width, holding at most maxLines lines of
// the font, shows it: the text itself when it fits; otherwise the lines that fit, broken where the
// box breaks them (also inside a word longer than a line) and joined by "\n", the last one ending
// in "…". A label showing the result needs no wrapping of its own and stays inside its box.
QString boxedText(const QString &text, const QFont &font, int width, int maxLines);
