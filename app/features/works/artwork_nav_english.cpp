/*
 * Two lookups for a works screen's English subtitle. menuRecordEnglish scans a record's candidate
 * keys in order. resolveArtworkNavEnglish tries the app's shop types first, then the record's
 * text, then the home menu's.
 */
#include "features/works/artwork_nav_english.h"

#include "provider/app_global.h"

QString menuRecordEnglish(const Json &record)
{
    if (!record.is_object())
        return {};
    // Key order sets precedence: a blank "englishname" falls through to "englishName", and so on.
    for (const char *key : {"englishname", "englishName", "name_e", "nameE"}) {
        const auto it = record.find(key);
        if (it == record.end())
            continue;
        const QString text = jsonText(*it).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString resolveArtworkNavEnglish(const QString &name, const QString &homeWorksMenuEnglish,
                                 const QString &recordEnglish, const QString &typeId)
{
    const QString key = typeId.trimmed();
    const QString chinese = name.trimmed();
    for (const ShopTypeEntry &entry : AppGlobal::instance().shopTypes()) {
        const QString sort = entry.sort.value_or(QString()).trimmed();
        const QString id = entry.id.value_or(QString()).trimmed();
        const QString entryName = entry.name.value_or(QString()).trimmed();
        // A blank type id or name is excluded, so it cannot match an entry whose sort, id or name
        // is also blank. A matching entry with no English name keeps the scan going to later
        // entries.
        const bool matches = (!key.isEmpty() && (key == sort || key == id)) || (!chinese.isEmpty() && chinese == entryName);
        if (!matches)
            continue;
        const QString english = entry.englishname.value_or(QString()).trimmed();
        if (!english.isEmpty())
            return english;
    }
    // Shop types win over the record even when the record has its own English text.
    if (const QString record = recordEnglish.trimmed(); !record.isEmpty())
        return record;
    return homeWorksMenuEnglish.trimmed();
}
