#include "data/catalogue_record_check.h"

#include "commons/shown_text.h"
#include "commons/storage/safe_path.h"

#include <QSet>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using Kind = CatalogueRecordCheck::Kind;

enum class Role {
    text,     // shown or compared as text: anything but an object or a list
    id,       // an id: text as above, and a path component when it is text
    key,      // compared by value, never made into a name: text as above, of an id's length
    fileName, // a stored file name: empty for none, else a path component
    imageName, // a fileName that the media folder holds under each size prefix
    address,  // an address: one line of bounded length
    workIds,  // work ids separated by ","; its readers leave out a piece that is no id
    records,  // a list of records of the nested rules, or one of the empty forms for none
    record,   // absent, null or one record of the nested rules
};

// A reply is checked strictly; a data file as its screens read it, which take a nested record of
// another kind as none (and so need not refuse the record that holds it); a record the sync is
// about to write as the file's readers will take it, and its image names as they are stored.
enum class Source { reply, file, written };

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

// The forms a server and the files give a list that holds nothing: a category without children
// comes with any of them.
bool isEmptyForm(const Json &value)
{
    return value.is_null() || (value.is_boolean() && !value.get<bool>()) || (value.is_string() && value.get_ref<const std::string &>().empty())
           || (isNested(value) && value.empty());
}

// The refused value as a skip line names it.
QString refusedAs(const QString &reason, const Json &value)
{
    return reason + QStringLiteral(" value=") + CatalogueRecordCheck::loggedValue(value);
}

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

// A piece of work ids this long after its blanks is no id whatever it holds; only its start is
// converted, for the line that names it.
constexpr std::size_t kLongestWorkIdPiece = 1024;

std::string_view withoutAsciiBlanks(std::string_view piece)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!piece.empty() && blank(piece.front()))
        piece.remove_prefix(1);
    while (!piece.empty() && blank(piece.back()))
        piece.remove_suffix(1);
    return piece;
}

// Calls each with every piece of a work ids text that is not blank, trimmed, and whether it is
// an id. The text is split on its UTF-8 bytes, so a runaway piece is never converted whole. An
// each that answers a bool stops the pass by answering false.
template <typename Each>
void forEachWorkIdPiece(const Json &value, const Each &each)
{
    const auto goOn = [&](const QString &piece, bool usable) {
        if constexpr (std::is_same_v<decltype(each(piece, usable)), bool>)
            return each(piece, usable);
        else {
            each(piece, usable);
            return true;
        }
    };
    if (value.is_null())
        return;
    const std::string converted = value.is_string() ? std::string() : jsonText(value).toStdString();
    std::string_view rest = value.is_string() ? std::string_view(value.get_ref<const std::string &>()) : std::string_view(converted);
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = withoutAsciiBlanks(rest.substr(0, comma));
        if (piece.size() > kLongestWorkIdPiece) {
            if (!goOn(QString::fromUtf8(piece.data(), qsizetype(kLongestWorkIdPiece)), false))
                return;
        } else if (!piece.empty()) {
            const QString id = QString::fromUtf8(piece.data(), qsizetype(piece.size())).trimmed();
            // Trimming only shortens a piece: one within the bound needs no second measure.
            if (!id.isEmpty()
                && !goOn(id, piece.size() <= CatalogueRecordCheck::kMaxIdBytes
                                 ? SafePath::isSafeName(id)
                                 : isSafeComponent(toStd(id), CatalogueRecordCheck::kMaxIdBytes)))
                return;
        }
        if (comma == std::string_view::npos)
            return;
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
        if (!value.is_array() && !isEmptyForm(value))
            return refusedAs(key + QStringLiteral("_not_a_list"), value);
        return std::nullopt;
    case Role::record:
        if (!value.is_object())
            return source == Source::reply ? std::optional<QString>(refusedAs(key + QStringLiteral("_not_an_object"), value))
                                           : std::nullopt;
        if (auto nested = refusalBy(*field.nested, value, source))
            return key + u'.' + *nested;
        return std::nullopt;
    default:
        break;
    }
    if (isNested(value))
        return refusedAs(key + QStringLiteral("_not_text"), value);
    if (!value.is_string())
        return std::nullopt;
    const std::string &utf8 = value.get_ref<const std::string &>();
    switch (field.role) {
    case Role::key:
    case Role::id:
        if (utf8.size() > CatalogueRecordCheck::kMaxIdBytes)
            return refusedAs(key + QStringLiteral("_too_long"), value);
        if (field.role == Role::id && !utf8.empty() && !isSafeComponent(utf8, CatalogueRecordCheck::kMaxIdBytes))
            return refusedAs(key + QStringLiteral("_unsafe"), value);
        break;
    case Role::fileName:
    case Role::imageName: {
        // The files keep the bare name; what is downloaded and looked for is the name behind its
        // prefix, which must fit as well.
        const std::size_t maxBytes = field.role == Role::imageName && source == Source::written
                                         ? CatalogueRecordCheck::kMaxFileNameBytes - CatalogueRecordCheck::kLongestSizePrefixBytes
                                         : CatalogueRecordCheck::kMaxFileNameBytes;
        if (utf8.size() > maxBytes)
            return refusedAs(key + QStringLiteral("_too_long"), value);
        if (!utf8.empty() && !isSafeComponent(utf8, maxBytes))
            return refusedAs(key + QStringLiteral("_unsafe"), value);
        break;
    }
    case Role::address:
        if (utf8.size() > CatalogueRecordCheck::kMaxAddressBytes)
            return refusedAs(key + QStringLiteral("_too_long"), value);
        if (!isOneLine(utf8))
            return refusedAs(key + QStringLiteral("_not_one_line"), value);
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<QString> refusalBy(const Rules &rules, const Json &record, Source source)
{
    if (!record.is_object())
        return refusedAs(QStringLiteral("not_an_object"), record);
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

// What a pass over a list reports: each record taken out, and each piece of a field that its
// readers leave out while the record stays. Both hear of it by the index in the list.
struct Reports
{
    CatalogueRecordCheck::Refused refused;
    CatalogueRecordCheck::Refused leftOut;

    // The same reports for the field key of the record at index: a nested list ("key[i].") or
    // a nested record ("key.").
    Reports below(std::size_t index, const QString &key, bool list) const
    {
        const auto wrap = [=](const CatalogueRecordCheck::Refused &report) -> CatalogueRecordCheck::Refused {
            if (!report)
                return {};
            return [=](std::size_t nested, const CatalogueRecordCheck::Reason &reason) {
                const auto named = [&] {
                    return (list ? QStringLiteral("%1[%2].").arg(key).arg(nested) : key + u'.') + reason.text();
                };
                report(index, CatalogueRecordCheck::Reason(named));
            };
        };
        return {wrap(refused), wrap(leftOut)};
    }
};

CatalogueRecordCheck::Outcome keepAcceptedBy(const Rules &rules, Json &list, const Reports &reports, Source source,
                                             Elements elements = Elements::allRecords);

// Reports the pieces of a kept record's work ids that are no ids.
void reportUnusableWorkIds(const Rules &rules, const Json &record, std::size_t index, const Reports &reports)
{
    if (!reports.leftOut)
        return;
    for (const Field &field : rules.fields) {
        if (field.role != Role::workIds)
            continue;
        const auto it = record.find(field.key);
        if (it == record.end())
            continue;
        forEachWorkIdPiece(*it, [&](const QString &piece, bool usable) {
            if (usable)
                return;
            const auto named = [&] { return refusedAs(QLatin1String(field.key) + QStringLiteral("_piece_unsafe"), Json(toStd(piece))); };
            reports.leftOut(index, CatalogueRecordCheck::Reason(named));
        });
    }
}

// Whether a record has work ids of its own that its readers can show: a category keeps its own
// works when its sub-categories are gone.
bool hasUsableWorkIds(const Rules &rules, const Json &record)
{
    bool usable = false;
    for (const Field &field : rules.fields) {
        if (field.role != Role::workIds || usable)
            continue;
        const auto it = record.find(field.key);
        if (it != record.end())
            forEachWorkIdPiece(*it, [&](const QString &, bool isId) {
                usable = isId;
                return !usable; // one id is enough
            });
    }
    return usable;
}

// Takes the refused records out of the nested lists of a record that passed. Why the record
// itself is refused when a nested list that held records lost every one of them and the record
// has nothing of its own to show (its children were all it stood for); nullopt when it may stay.
std::optional<QString> keepAcceptedNested(const Rules &rules, Json &record, std::size_t index, const Reports &reports,
                                          Source source)
{
    for (const Field &field : rules.fields) {
        if (field.role != Role::records && field.role != Role::record)
            continue;
        const auto it = record.find(field.key);
        if (it == record.end() || it->is_null())
            continue;
        const QString key = QLatin1String(field.key);
        if (field.role == Role::record) {
            if (!it->is_object())
                continue;
            if (auto reason = keepAcceptedNested(*field.nested, *it, 0, reports.below(index, key, false), source))
                return key + u'.' + *reason;
            continue;
        }
        const CatalogueRecordCheck::Outcome outcome =
            keepAcceptedBy(*field.nested, *it, reports.below(index, key, true), source);
        if (outcome.everyRecordRefused() && !hasUsableWorkIds(rules, record))
            return key + QStringLiteral("_every_record_refused");
    }
    return std::nullopt;
}

CatalogueRecordCheck::Outcome keepAcceptedBy(const Rules &rules, Json &list, const Reports &reports, Source source,
                                             Elements elements)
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
        if (!reason)
            reason = keepAcceptedNested(rules, record, index, reports, source);
        if (reason) {
            ++outcome.refused;
            if (reports.refused)
                reports.refused(index, *reason);
            continue;
        }
        reportUnusableWorkIds(rules, record, index, reports);
        kept.push_back(std::move(record));
    }
    list = std::move(kept);
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// The kinds

const Rules &detailImageRules()
{
    static const Rules rules{{{"name", Role::imageName}, {"url", Role::address}, {"width", Role::text}, {"height", Role::text}}};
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
    // Store ids are compared, never made into a name: any characters, of an id's length.
    static const Rules storeReply{{{"storeid", Role::key}, {"storename", Role::text}}};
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
        {{"storeid", Role::key}, {"storename", Role::text}, {"taocans", Role::records, &pricePackage}}};
    static const Rules filmItem{{{"id", Role::id},
                                 {"url1000", Role::fileName},
                                 {"url2250", Role::fileName},
                                 {"title", Role::text},
                                 {"videoUrl", Role::address},
                                 {"videotitle", Role::text}, // the file keeps the video's name in boVideo
                                 {"boVideo", Role::fileName},
                                 {"houzhui", Role::text}}};
    static const Rules filmFile{{{"storeid", Role::key}, {"storename", Role::text}, {"mvs", Role::records, &filmItem}}};
    static const Rules worksList{{{"id", Role::id},
                                  {"title", Role::text},
                                  {"url", Role::address},
                                  {"urlF", Role::address},
                                  {"urlH", Role::address},
                                  {"urlS", Role::address},
                                  {"name", Role::imageName},
                                  {"nameF", Role::imageName},
                                  {"nameH", Role::imageName},
                                  {"nameS", Role::imageName}}};
    static const Rules video{{{"imagename", Role::imageName},
                              {"imageurl", Role::address},
                              {"videoname", Role::fileName},
                              {"videourl", Role::address}}};
    // The sync writes an image's name as the server sent it, refused or not, beside "failed": the
    // name is looked up through the path check where it is used; what is stored is a file name.
    static const Rules homeImage{{{"name", Role::text}, {"url", Role::fileName}}};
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
    case Kind::pricePackageFile:
        return pricePackage;
    case Kind::priceDetailFile:
        return priceDetail;
    case Kind::filmFile:
        return filmFile;
    case Kind::worksListFile:
        return worksList;
    case Kind::homeImageFile:
        return homeImage;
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

CatalogueRecordCheck::Outcome CatalogueRecordCheck::keepAccepted(Kind kind, Json &list, const Refused &onRefused,
                                                                 const Refused &onLeftOut)
{
    return keepAcceptedBy(rulesOf(kind), list, Reports{onRefused, onLeftOut}, Source::reply);
}

std::optional<QString> CatalogueRecordCheck::writtenRefusal(Kind kind, const Json &record)
{
    return refusalBy(rulesOf(kind), record, Source::written);
}

CatalogueRecordCheck::Outcome CatalogueRecordCheck::keepWritable(Kind kind, Json &list, const Refused &onRefused)
{
    return keepAcceptedBy(rulesOf(kind), list, Reports{onRefused, {}}, Source::written);
}

QString CatalogueRecordCheck::loggedValue(const Json &value)
{
    return SafePath::printable(shownJsonText(value, SafePath::kMaxNameBytes));
}

QStringList CatalogueRecordCheck::workIds(const Json &value)
{
    QStringList ids;
    QSet<QString> seen;
    forEachWorkIdPiece(value, [&](const QString &id, bool usable) {
        if (usable && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    });
    return ids;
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
    return !keepAcceptedBy(rulesOf(kind), value, Reports{}, Source::file).everyRecordRefused();
}

bool CatalogueRecordCheck::keepListRecords(Kind kind, Json &value)
{
    if (!value.is_array())
        return false;
    return !keepAcceptedBy(rulesOf(kind), value, Reports{}, Source::file, Elements::objectsOnly).everyRecordRefused();
}
