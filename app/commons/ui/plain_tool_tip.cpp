/*
 * Escapes the text inside an explicit rich-text wrapper; empty text stays empty.
 */
#include "commons/ui/plain_tool_tip.h"

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}
