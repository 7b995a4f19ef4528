/*
 * Wraps nlohmann's ordered JSON with Qt strings. Parsing checks nesting depth first and then
 * parses without exceptions, so every failure becomes nullopt. The text helpers turn strings into
 * QString directly and dump any other value in its JSON spelling.
 */
#include "commons/json_util.h"

#include "commons/json_depth.h"

namespace {

std::optional<Json> parseUtf8(const char *begin, const char *end)
{
    // The depth check runs before parsing, so an over-deep text is refused without building any
    // value.
    if (!acceptJsonDepth(begin, end))
        return std::nullopt;
    // With no callback and exceptions turned off, a syntax error yields a discarded value instead
    // of a throw.
    Json value = Json::parse(begin, end, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Json> parseJson(const QByteArray &utf8)
{
    return parseUtf8(utf8.constBegin(), utf8.constEnd());
}

std::optional<Json> parseJson(const QString &text)
{
    return parseJson(text.toUtf8());
}

QString dumpJson(const Json &value, int indent)
{
    return QString::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

QString jsonText(const Json &value)
{
    // Taken by reference and converted directly, so the result carries no surrounding JSON quotes.
    if (value.is_string()) {
        const std::string &utf8 = value.get_ref<const std::string &>();
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    // Gives a null QString, which is also empty.
    if (value.is_null())
        return QString();
    // Numbers, booleans, arrays and objects use their compact dump, so 3 gives "3" and true gives
    // "true".
    return dumpJson(value);
}

QString jsonString(const Json &object, const char *key, const QString &fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    // A key holding null falls back like a missing key; any other value is converted by jsonText.
    if (it == object.end() || it->is_null())
        return fallback;
    return jsonText(*it);
}

std::optional<QString> jsonTextField(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    // Booleans, null, arrays and objects are refused here, unlike in jsonString.
    if (it == object.end() || !(it->is_string() || it->is_number()))
        return std::nullopt;
    return jsonText(*it);
}
