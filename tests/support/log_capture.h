#pragma once

#include <QString>
#include <QStringList>

// What the logger has written, read back from its mirror file in the temporary folder.
namespace LogCapture {

// Waits until every line logged so far is written, then returns the mirror log's text.
QString mirrorText();
// The mirror's lines that contain fragment.
QStringList mirrorLinesWith(const QString &fragment);
// Waits for queued lines, then empties the mirror so a check sees only what follows.
void clearMirror();

} // namespace LogCapture
