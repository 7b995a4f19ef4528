/*
 * Lets the first kNamedLines skips through to be written and only counts the rest; finish then
 * logs that count once, and the destructor calls it.
 */
#include "commons/storage/skip_lines.h"

#include "commons/storage/app_logger.h"

#include <utility>

SkipLines::SkipLines(QString tag, QString moreKey)
    : _tag(std::move(tag))
    , _moreKey(std::move(moreKey))
{
}

SkipLines::~SkipLines()
{
    finish();
}

bool SkipLines::admit()
{
    if (_named < kNamedLines) {
        ++_named;
        return true;
    }
    ++_heldBack;
    return false;
}

void SkipLines::warn(const QString &line)
{
    if (admit())
        write(line);
}

void SkipLines::finish()
{
    if (_heldBack == 0)
        return;
    AppLogger::warn(_tag, QStringLiteral("%1 count=%2").arg(_moreKey).arg(_heldBack));
    // Reset so a later finish or the destructor writes no second line.
    _heldBack = 0;
}

void SkipLines::write(const QString &line) const
{
    AppLogger::warn(_tag, line);
}
