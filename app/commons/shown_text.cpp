#include "commons/shown_text.h"

#include <algorithm>

QString shownText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("…");
}

QString shownJsonString(const Json &record, const char *key)
{
    if (!record.is_object())
        return QString();
    const auto it = record.find(key);
    return it == record.end() || it->is_null() ? QString() : shownJsonText(*it);
}

QString shownJsonText(const Json &value, qsizetype maxChars)
{
    if (!value.is_string())
        return shownText(jsonText(value), maxChars);
    const std::string &utf8 = value.get_ref<const std::string &>();
    // A character takes at most four bytes: this many hold every character that can be shown
    // and one more, so a character cut in two lies past the cut.
    const std::size_t enough = std::size_t(maxChars + 1) * 4;
    return shownText(QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), enough))), maxChars);
}
