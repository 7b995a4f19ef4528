#include "commons/shown_text.h"

#include <algorithm>

QString shownText(const QString &text, qsizetype maxChars, bool *cut)
{
    const bool cutting = text.size() > maxChars;
    if (cut)
        *cut = cutting;
    if (!cutting)
        return text;
    qsizetype kept = maxChars;
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.left(kept) + QStringLiteral("…");
}

QString shownJsonString(const Json &record, const char *key)
{
    if (!record.is_object())
        return QString();
    const auto it = record.find(key);
    return it == record.end() || it->is_null() ? QString() : shownJsonText(*it);
}

QString shownJsonText(const Json &value, qsizetype maxChars, bool *cut)
{
    if (!value.is_string())
        return shownText(jsonText(value), maxChars, cut);
    const std::string &utf8 = value.get_ref<const std::string &>();
    // A character takes at most four bytes: this many hold every character that can be shown
    // and one more, so a character cut in two lies past the cut.
    const std::size_t enough = std::size_t(maxChars + 1) * 4;
    return shownText(QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), enough))), maxChars, cut);
}
