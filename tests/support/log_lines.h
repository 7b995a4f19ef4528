#pragma once

#include <QStringList>

namespace TestLog {

// Every line logged so far by this test process, as the mirror log holds them.
QStringList lines();
// Lines whose message (after "[LEVEL][tag] ") contains text.
QStringList matching(const QString &text);

} // namespace TestLog
