/*
 * Typed reads of single keys from a decoded JSON map. A missing or null key yields nothing
 * silently. A value of the wrong type yields nothing and writes a type_error line naming the key,
 * the expected type and the actual type.
 */
#include "data/record_fields.h"

namespace RecordFields {

namespace {

const Json *present(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

void typeError(QString *error, const char *key, const char *expected, const Json &value)
{
    // A null error pointer is allowed, and a message already set is never overwritten, so the
    // first mismatch wins.
    if (error && error->isEmpty())
        *error = QStringLiteral("type_error key=%1 expected=%2 got=%3")
                     .arg(QLatin1String(key), QLatin1String(expected), QLatin1String(value.type_name()));
}

} // namespace

std::optional<QString> text(const Json &map, const char *key, QString *error)
{
    const Json *value = present(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string()) {
        typeError(error, key, "string", *value);
        return std::nullopt;
    }
    return fromStd(value->get<std::string>());
}

std::optional<qint64> wholeNumber(const Json &map, const char *key, QString *error)
{
    const Json *value = present(map, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer()) {
        // An unsigned value above the qint64 maximum, such as 2^63, does not fit qint64 and is
        // refused as int64; floats and numeric text are refused as int.
        if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
            typeError(error, key, "int64", *value);
            return std::nullopt;
        }
        return value->get<qint64>();
    }
    typeError(error, key, "int", *value);
    return std::nullopt;
}

} // namespace RecordFields
