#include "data/catalogue_record_check.h"

#include "commons/storage/safe_path.h"

#include <string_view>
#include <vector>

namespace {

using Kind = CatalogueRecordCheck::Kind;

enum class Role {
    text,     // shown or compared as text: anything but an object or a list
    id,       // an id: text as above, and a path component when it is text
    fileName, // a stored file name: empty for none, else a path component
    address,  // an address: one line of bounded length
    workIds,  // work ids separated by ",", each an id
    records,  // absent, null or a list of records of the nested rules
    record,   // absent, null or one record of the nested rules
};

// A reply is checked strictly; a data file as its screens read it, which take a nested list or
// record of another kind as none (and so need not refuse the record that holds it).
enum class Source { reply, file };

struct Rules;

struct Field
{
    const char *key;
    Role role;
    const Rules *nested = nullptr;
};

struct Rules
{
    std::vector<Field> fields;
};

bool isNested(const Json &value) { return value.is_object() || value.is_array(); }

bool isSafeComponent(std::string_view utf8, std::size_t maxBytes)
{
    return utf8.size() <= maxBytes && SafePath::isSafeName(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

bool isOneLine(const std::string &utf8)
{
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view piece)
{
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
        piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
        piece.remove_suffix(1);
    return piece;
}

bool areWorkIds(const std::string &utf8)
{
    std::string_view rest(utf8);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = trimmed(rest.substr(0, comma));
        if (!piece.empty() && !isSafeComponent(piece, CatalogueRecordCheck::kMaxIdBytes))
            return false;
        if (comma == std::string_view::npos)
            return true;
        rest.remove_prefix(comma + 1);
    }
}

std::optional<QString> refusalBy(const Rules &rules, const Json &record, Source source);

// Why the value of a field fails its role; nullopt when it passes or is absent.
std::optional<QString> fieldRefusal(const Field &field, const Json &value, Source source)
{
    const QString key = QLatin1String(field.key);
    if (value.is_null())
        return std::nullopt;
    switch (field.role) {
    case Role::records:
        if (!value.is_array() && source == Source::reply)
            return key + QStringLiteral("_not_a_list");
        return std::nullopt;
    case Role::record:
        if (!value.is_object())
            return source == Source::reply ? std::optional<QString>(key + QStringLiteral("_not_an_object")) : std::nullopt;
        if (auto nested = refusalBy(*field.nested, value, source))
            return key + u'.' + *nested;
        return std::nullopt;
    default:
        break;
    }
    if (isNested(value))
        return key + QStringLiteral("_not_text");
    if (!value.is_string())
        return std::nullopt;
    const std::string &utf8 = value.get_ref<const std::string &>();
    switch (field.role) {
    case Role::id:
        if (utf8.size() > CatalogueRecordCheck::kMaxIdBytes)
            return key + QStringLiteral("_too_long");
        if (!utf8.empty() && !isSafeComponent(utf8, CatalogueRecordCheck::kMaxIdBytes))
            return key + QStringLiteral("_unsafe");
        break;
    case Role::fileName:
        if (utf8.size() > CatalogueRecordCheck::kMaxFileNameBytes)
            return key + QStringLiteral("_too_long");
        if (!utf8.empty() && !isSafeComponent(utf8, CatalogueRecordCheck::kMaxFileNameBytes))
            return key + QStringLiteral("_unsafe");
        break;
    case Role::address:
        if (utf8.size() > CatalogueRecordCheck::kMaxAddressBytes)
            return key + QStringLiteral("_too_long");
        if (!isOneLine(utf8))
            return key + QStringLiteral("_not_one_line");
        break;
    case Role::workIds:
        if (!areWorkIds(utf8))
            return key + QStringLiteral("_unsafe");
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<QString> refusalBy(const Rules &rules, const Json &record, Source source)
{
    if (!record.is_object())
        return QStringLiteral("not_an_object");
    for (const Field &field : rules.fields) {
        const auto it = record.find(field.key);
        if (it == record.end())
            continue;
        if (auto reason = fieldRefusal(field, *it, source))
            return reason;
    }
    return std::nullopt;
}

// Which elements of a list are records to check; the others are left as they are and not counted.
enum class Elements { allRecords, objectsOnly };

CatalogueRecordCheck::Outcome keepAcceptedBy(const Rules &rules, Json &list, const CatalogueRecordCheck::Refused &onRefused,
                                             Source source, Elements elements = Elements::allRecords);

// Takes the refused records out of the nested lists of a record that passed.
void keepAcceptedNested(const Rules &rules, Json &record, const std::function<void(const QString &)> &onRefused, Source source)
{
    for (const Field &field : rules.fields) {
        if (field.role != Role::records && field.role != Role::record)
            continue;
        const auto it = record.find(field.key);
        if (it == record.end() || it->is_null())
            continue;
        if (field.role == Role::record) {
            if (it->is_object())
                keepAcceptedNested(*field.nested, *it, [&](const QString &reason) {
                    onRefused(QLatin1String(field.key) + u'.' + reason);
                }, source);
            continue;
        }
        keepAcceptedBy(*field.nested, *it, [&](std::size_t index, const QString &reason) {
            onRefused(QStringLiteral("%1[%2].%3").arg(QLatin1String(field.key)).arg(index).arg(reason));
        }, source);
    }
}

CatalogueRecordCheck::Outcome keepAcceptedBy(const Rules &rules, Json &list, const CatalogueRecordCheck::Refused &onRefused,
                                             Source source, Elements elements)
{
    CatalogueRecordCheck::Outcome outcome;
    if (!list.is_array())
        return outcome;
    Json kept = Json::array();
    for (std::size_t index = 0; index < list.size(); ++index) {
        Json &record = list[index];
        if (elements == Elements::objectsOnly && !record.is_object()) {
            kept.push_back(std::move(record));
            continue;
        }
        ++outcome.records;
        std::optional<QString> reason = refusalBy(rules, record, source);
        if (reason) {
            ++outcome.refused;
            if (onRefused)
                onRefused(index, *reason);
            continue;
        }
        keepAcceptedNested(rules, record, [&](const QString &nestedReason) {
            if (onRefused)
                onRefused(index, nestedReason);
        }, source);
        kept.push_back(std::move(record));
    }
    list = std::move(kept);
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// The kinds

const Rules &detailImageRules()
{
    static const Rules rules{{{"name", Role::fileName}, {"url", Role::address}, {"width", Role::text}, {"height", Role::text}}};
    return rules;
}

const Rules &treeRules()
{
    // A category's children are categories of the same form, at any depth.
    static const Rules rules{{{"id", Role::id},
                              {"name", Role::text},
                              {"englishname", Role::text},
                              {"englishName", Role::text},
                              {"name_e", Role::text},
                              {"nameE", Role::text},
                              {"workids", Role::workIds},
                              {"shop_logoname", Role::fileName},
                              {"child", Role::records, &rules}}};
    return rules;
}

const Rules &rulesOf(Kind kind)
{
    static const Rules aboutUsReply{
        {{"id", Role::id}, {"title", Role::text}, {"cover_webp", Role::address}, {"images_webps", Role::text}}};
    static const Rules xinpinReply{
        {{"id", Role::id}, {"name", Role::text}, {"cover_webp", Role::address}, {"images_webps", Role::text}}};
    static const Rules storeReply{{{"storeid", Role::id}, {"storename", Role::text}}};
    static const Rules packageReply{
        {{"id", Role::id}, {"name", Role::text}, {"cover_webp", Role::address}, {"images3_webps", Role::text}}};
    static const Rules filmReply{{{"id", Role::id},
                                  {"name", Role::text},
                                  {"cover_webp", Role::address},
                                  {"videourl", Role::address},
                                  {"videotitle", Role::fileName},
                                  {"isrecommend", Role::text}}};
    static const Rules worksReply{{{"id", Role::id},
                                   {"name", Role::text},
                                   {"cover_webp", Role::address},
                                   {"cover2_webp", Role::address},
                                   {"cover3_webp", Role::address},
                                   {"cover4_webp", Role::address},
                                   {"images_webps", Role::text},
                                   {"videourl", Role::address},
                                   {"videoname", Role::fileName},
                                   {"videoimgsrc", Role::address},
                                   {"isvideoworks", Role::text}}};
    static const Rules shopType{
        {{"id", Role::id}, {"name", Role::text}, {"sort", Role::text}, {"englishname", Role::text}}};
    static const Rules entryList{{{"id", Role::id},
                                  {"title", Role::text},
                                  {"url", Role::address},
                                  {"url1000", Role::fileName},
                                  {"url2250", Role::fileName}}};
    static const Rules entryDetails{{{"id", Role::id}, {"details", Role::records, &detailImageRules()}}};
    static const Rules priceDetail{{{"name", Role::fileName},
                                    {"url100", Role::fileName},
                                    {"url1000", Role::fileName},
                                    {"url2250", Role::fileName},
                                    {"width", Role::text},
                                    {"height", Role::text}}};
    static const Rules pricePackage{{{"id", Role::id},
                                     {"url1000", Role::fileName},
                                     {"url2250", Role::fileName},
                                     {"title", Role::text},
                                     {"details", Role::records, &priceDetail}}};
    static const Rules priceFile{
        {{"storeid", Role::id}, {"storename", Role::text}, {"taocans", Role::records, &pricePackage}}};
    static const Rules filmItem{{{"id", Role::id},
                                 {"url1000", Role::fileName},
                                 {"url2250", Role::fileName},
                                 {"title", Role::text},
                                 {"videoUrl", Role::address},
                                 {"videotitle", Role::text}, // the file keeps the video's name in boVideo
                                 {"boVideo", Role::fileName},
                                 {"houzhui", Role::text}}};
    static const Rules filmFile{{{"storeid", Role::id}, {"storename", Role::text}, {"mvs", Role::records, &filmItem}}};
    static const Rules worksList{{{"id", Role::id},
                                  {"title", Role::text},
                                  {"url", Role::address},
                                  {"urlF", Role::address},
                                  {"urlH", Role::address},
                                  {"urlS", Role::address},
                                  {"name", Role::fileName},
                                  {"nameF", Role::fileName},
                                  {"nameH", Role::fileName},
                                  {"nameS", Role::fileName}}};
    static const Rules video{{{"imagename", Role::fileName},
                              {"imageurl", Role::address},
                              {"videoname", Role::fileName},
                              {"videourl", Role::address}}};
    static const Rules worksDetails{{{"id", Role::id},
                                     {"details", Role::records, &detailImageRules()},
                                     {"video", Role::record, &video},
                                     {"isvideoworks", Role::text}}};
    switch (kind) {
    case Kind::aboutUsReply:
        return aboutUsReply;
    case Kind::xinpinReply:
        return xinpinReply;
    case Kind::storeReply:
        return storeReply;
    case Kind::packageReply:
        return packageReply;
    case Kind::filmReply:
        return filmReply;
    case Kind::worksReply:
        return worksReply;
    case Kind::shopType:
        return shopType;
    case Kind::shopTypeTree:
        return treeRules();
    case Kind::entryListFile:
        return entryList;
    case Kind::entryDetailsFile:
        return entryDetails;
    case Kind::detailImageFile:
        return detailImageRules();
    case Kind::priceFile:
        return priceFile;
    case Kind::filmFile:
        return filmFile;
    case Kind::worksListFile:
        return worksList;
    case Kind::worksDetailsFile:
        break;
    }
    return worksDetails;
}

} // namespace

std::optional<QString> CatalogueRecordCheck::refusal(Kind kind, const Json &record)
{
    return refusalBy(rulesOf(kind), record, Source::reply);
}

CatalogueRecordCheck::Outcome CatalogueRecordCheck::keepAccepted(Kind kind, Json &list, const Refused &onRefused)
{
    return keepAcceptedBy(rulesOf(kind), list, onRefused, Source::reply);
}

bool CatalogueRecordCheck::keepFileRecords(Kind kind, Json &value)
{
    // These files hold nothing but records: anything else in their list is damage, not a record.
    if (!value.is_array())
        return false;
    for (const Json &record : value) {
        if (!record.is_object())
            return false;
    }
    return !keepAcceptedBy(rulesOf(kind), value, {}, Source::file).everyRecordRefused();
}

bool CatalogueRecordCheck::keepListRecords(Kind kind, Json &value)
{
    if (!value.is_array())
        return false;
    return !keepAcceptedBy(rulesOf(kind), value, {}, Source::file, Elements::objectsOnly).everyRecordRefused();
}
