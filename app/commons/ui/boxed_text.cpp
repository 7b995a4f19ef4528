#include "commons/ui/boxed_text.h"

#include "commons/shown_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>

namespace {

// A label starts a new line at each line feed; a text layout only at a line separator.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// The lines of text as wrapped in mode at width, at most maxLines + 1 of them: each line's start,
// and whether every one fits the width.
struct Wrapped
{
    QList<int> starts;
    bool allFit = true;
};

Wrapped wrap(const QString &text, const QFont &font, int width, int maxLines, QTextOption::WrapMode mode)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    Wrapped wrapped;
    layout.beginLayout();
    while (wrapped.starts.size() <= maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        wrapped.starts.append(line.textStart());
        wrapped.allFit = wrapped.allFit && line.naturalTextWidth() <= width;
    }
    layout.endLayout();
    return wrapped;
}

QString chopped(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

} // namespace

QString boxedText(const QString &text, const QFont &font, int width, int maxLines)
{
    // No box shows more than this, and laying out megabytes would hold the window by itself.
    const QString shown = shownText(text);
    width = std::max(width, 1);
    maxLines = std::max(maxLines, 1);
    const QString laid = withLineSeparators(shown);
    const Wrapped asWords = wrap(laid, font, width, maxLines, QTextOption::WordWrap);
    if (asWords.allFit && asWords.starts.size() <= maxLines)
        return shown;

    const QList<int> starts = wrap(laid, font, width, maxLines, QTextOption::WrapAtWordBoundaryOrAnywhere).starts;
    QStringList lines;
    for (int i = 0; i < starts.size(); ++i)
        lines << chopped(laid.mid(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : -1));
    if (lines.size() > maxLines) {
        lines.resize(maxLines);
        // The last line shown says that more follows, and still fits.
        lines.last() = QFontMetricsF(font).elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}
