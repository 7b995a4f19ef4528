/*
 * Parses the flat home-menu map into a HomeMenuEntry. A fixed list of text keys and five show
 * flags are read through RecordFields, which all write into one shared failure string that keeps
 * only the first type error. A few keys are type-checked and then discarded. The shop_type list is
 * parsed element by element with ShopTypeEntry. Any recorded failure rejects the whole map.
 */
#include "data/home_menu_entry.h"

#include "data/record_fields.h"

namespace {

// Lists the 70 keys in reading order: name1…5 with name_e1…5, the four lettered names with their
// show keys, 11 to 16 paired, then all names 21 to 40 before their show keys.
QStringList buildTextKeys()
{
    QStringList keys;
    for (int i = 1; i <= 5; ++i)
        keys << QStringLiteral("name%1").arg(i) << QStringLiteral("name_e%1").arg(i);
    for (const char *k : {"b", "m", "k", "y"})
        keys << QStringLiteral("name_%1").arg(QLatin1String(k))
             << QStringLiteral("name_%1_show").arg(QLatin1String(k));
    for (int i = 11; i <= 16; ++i)
        keys << QStringLiteral("name_b%1").arg(i) << QStringLiteral("name_b_show%1").arg(i);
    for (int i = 21; i <= 40; ++i)
        keys << QStringLiteral("name_b%1").arg(i);
    for (int i = 21; i <= 40; ++i)
        keys << QStringLiteral("name_b_show%1").arg(i);
    return keys;
}

// Keys that are checked for their type like the others but not kept.
constexpr const char *kDroppedTextKeys[] = {"name6", "name_e6", "name_show6_vr_url", "bannertype", "index_video"};
constexpr const char *kDroppedNumberKeys[] = {"name_show6"};

// An absent or null shop_type gives no list and no error. A non-list, or any element that
// ShopTypeEntry refuses, sets failure only if it is still empty and drops the whole list.
std::optional<QList<ShopTypeEntry>> readShopTypes(const Json &map, QString *failure)
{
    const auto it = map.find("shop_type");
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array()) {
        if (failure->isEmpty())
            *failure = QStringLiteral("type_error key=shop_type expected=array got=%1").arg(QLatin1String(it->type_name()));
        return std::nullopt;
    }
    QList<ShopTypeEntry> types;
    for (const Json &element : *it) {
        QString error;
        auto entry = ShopTypeEntry::fromJson(element, &error);
        if (!entry) {
            if (failure->isEmpty())
                *failure = QStringLiteral("shop_type: ") + error;
            return std::nullopt;
        }
        types << *entry;
    }
    return types;
}

} // namespace

const QStringList &HomeMenuEntry::textKeys()
{
    // The function-local static is built once on first use and then shared by every call.
    static const QStringList keys = buildTextKeys();
    return keys;
}

std::optional<QString> HomeMenuEntry::text(const QString &key) const
{
    const auto it = texts.constFind(key);
    return it == texts.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<qint64> HomeMenuEntry::name_show(int n) const
{
    const auto it = showFlags.constFind(QStringLiteral("name_show%1").arg(n));
    return it == showFlags.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

std::optional<HomeMenuEntry> HomeMenuEntry::fromJson(const Json &map, QString *error)
{
    if (!map.is_object()) {
        if (error)
            *error = QStringLiteral("type_error home menu is %1, not a map").arg(QLatin1String(map.type_name()));
        return std::nullopt;
    }
    QString failure;
    HomeMenuEntry entry;
    // Reading goes on after an error, so every key is still type-checked, but only the first
    // mismatch stays in failure.
    for (const QString &key : textKeys()) {
        if (auto value = RecordFields::text(map, key.toUtf8().constData(), &failure))
            entry.texts.insert(key, *value);
    }
    for (int i = 1; i <= 5; ++i) {
        const QByteArray key = QByteArray("name_show") + QByteArray::number(i);
        if (auto value = RecordFields::wholeNumber(map, key.constData(), &failure))
            entry.showFlags.insert(QString::fromLatin1(key), *value);
    }
    // Read only so that a wrong type still rejects the map; the values are thrown away.
    for (const char *key : kDroppedTextKeys)
        RecordFields::text(map, key, &failure);
    for (const char *key : kDroppedNumberKeys)
        RecordFields::wholeNumber(map, key, &failure);
    entry.shop_type = readShopTypes(map, &failure);

    // One error in a kept key, a dropped key or shop_type rejects the entire entry.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return entry;
}
