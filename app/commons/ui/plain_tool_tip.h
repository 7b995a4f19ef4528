#pragma once

#include <QString>

// A tooltip that shows text exactly as given. Qt guesses whether a tooltip is rich text, so a
// name from the server or a file such as "<b>韩式</b>" would be drawn formatted (and an <img>
// would make Qt load a local file); the text is escaped inside an explicit rich-text wrapper.
QString plainToolTip(const QString &text);
