/*
 * Reads one catalogue entry out of a data file's JSON list and builds two index-aligned lists: one
 * of photos and one of wall items. The data file's name picks how they are built. For the
 * introduction and new-item files, names are made from each detail's "name", and only files that
 * exist on disk are kept. For the works file, names are made without checking the disk, and a
 * video item may be added. For packages, the entry is found inside nested "taocans" arrays. Any
 * other file copies the stored fields and drops "failed" entries. All helpers append to one shared
 * PicLookGathered; on a shape error they set its error and stop, keeping what was already
 * appended.
 */
#include "features/viewer/pic_look_entry_gatherer.h"

#include "sync/media_naming.h"
#include "features/talk/talk_events.h"

#include <QFileInfo>

namespace {

// Ids are compared as text through jsonText, so a numeric 42 matches "42"; a non-object or an
// absent or null id never matches.
bool idMatches(const Json &element, const QString &idText)
{
    if (!element.is_object())
        return false;
    const auto it = element.find("id");
    return it != element.end() && !it->is_null() && jsonText(*it) == idText;
}

// The first match in list order wins; the pointer refers into data and is valid only while data
// lives.
const Json *firstMatching(const Json &data, const QString &idText)
{
    for (const Json &element : data) {
        if (idMatches(element, idText))
            return &element;
    }
    return nullptr;
}

// Copies only the listed keys that are present and not null; for example
// {"url2250":"a","url100":null} picked with url2250, url100 and isvideo gives {"url2250":"a"}. A
// non-object source gives an empty object.
Json pick(const Json &from, std::initializer_list<const char *> keys)
{
    Json out = Json::object();
    for (const char *key : keys) {
        if (from.is_object()) {
            if (const auto it = from.find(key); it != from.end() && !it->is_null())
                out[key] = *it;
        }
    }
    return out;
}

// A detail's stored file name; a detail without a text name breaks the entry's shape.
std::optional<QString> nameOf(const Json &detail)
{
    if (!detail.is_object())
        return std::nullopt;
    const auto it = detail.find("name");
    if (it == detail.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

// The value is copied as stored, whatever its type; a missing key or a non-object detail gives
// null.
Json sizeOf(const Json &detail, const char *key)
{
    if (!detail.is_object())
        return nullptr;
    const auto it = detail.find(key);
    return it == detail.end() ? Json(nullptr) : *it;
}

// An id that matches no element leaves both lists empty and sets no error.
void gatherIntroduction(const Json &data, const QString &id, const QString &dataFile, const QString &shopDir,
                        PicLookGathered &out)
{
    const Json *element = firstMatching(data, id);
    if (!element)
        return;
    // Missing "details" defaults to null here, so it counts as "details_not_a_list"; gatherWork
    // defaults to an empty array instead.
    const Json details = element->value("details", Json());
    if (!details.is_array()) {
        out.error = QStringLiteral("details_not_a_list");
        return;
    }
    for (const Json &detail : details) {
        const std::optional<QString> name = nameOf(detail);
        if (!name) {
            out.error = QStringLiteral("detail_without_name");
            return;
        }
        const QString large = MediaNaming::kPrefix2250 + *name;
        const std::optional<QString> path = PicLookEntryGatherer::entryPath(shopDir, dataFile, id, large);
        // A refused path or an absent large file skips the detail in both lists at once, so index
        // i still names the same photo in each.
        if (!path || !QFileInfo(*path).isFile())
            continue;
        out.photos.append(Json{{"url2250", toStd(large)}, {"url100", toStd(MediaNaming::kPrefix100 + *name)}});
        out.wallItems.append(Json{{"url2250", toStd(large)},
                                  {"url1000", toStd(MediaNaming::kPrefix1000 + *name)},
                                  {"width", sizeOf(detail, "width")},
                                  {"height", sizeOf(detail, "height")}});
    }
}

void gatherWork(const Json &data, const QString &id, qint64 imageType, PicLookGathered &out)
{
    const Json *element = firstMatching(data, id);
    if (!element)
        return;
    // startOnWall needs imageType 1 and an "isvideoworks" that is a JSON string of "0" or "2"; a
    // numeric 0 gives the text "0" but fails the is_string test.
    const QString videoWorks = element->contains("isvideoworks") ? jsonText((*element)["isvideoworks"]) : QString();
    const Json &isVideoWorks = element->value("isvideoworks", Json());
    out.startOnWall = imageType == 1 && isVideoWorks.is_string() && (videoWorks == u"0" || videoWorks == u"2");
    // A work without details gets no photos but can still get its video item below.
    const Json details = element->value("details", Json::array());
    if (!details.is_array()) {
        out.error = QStringLiteral("details_not_a_list");
        return;
    }
    for (const Json &detail : details) {
        const std::optional<QString> name = nameOf(detail);
        if (!name) {
            out.error = QStringLiteral("detail_without_name");
            return;
        }
        const std::string large = toStd(MediaNaming::kPrefix2250 + *name);
        out.photos.append(Json{{"url2250", large}, {"url100", toStd(MediaNaming::kPrefix100 + *name)}, {"isvideo", 0}});
        out.wallItems.append(Json{{"url2250", large},
                                  {"url1000", toStd(MediaNaming::kPrefix1000 + *name)},
                                  {"width", sizeOf(detail, "width")},
                                  {"height", sizeOf(detail, "height")}});
    }
    // The video is added only when "videourl" is non-empty; its "videoname" goes in unprefixed as
    // the url2250 of both lists.
    const Json video = element->value("video", Json());
    if (!video.is_object())
        return;
    if (jsonString(video, "videourl").isEmpty())
        return;
    const QString videoName = jsonString(video, "videoname");
    const Json &imageName = video.value("imagename", Json());
    // Without a non-empty string cover, the application's own thumbnails are used, and the wall
    // item always claims 1000 x 1000.
    const bool hasCover = imageName.is_string() && !imageName.get<std::string>().empty();
    const QString cover = hasCover ? fromStd(imageName.get<std::string>()) : QString();
    out.photos.append(Json{{"url2250", toStd(videoName)},
                           {"url100", toStd(hasCover ? MediaNaming::kPrefix100 + cover : PicLookEntryGatherer::kVideoThumb)},
                           {"isvideo", 1}});
    out.wallItems.append(Json{{"url2250", toStd(videoName)},
                              {"url1000", toStd(hasCover ? MediaNaming::kPrefix1000 + cover : PicLookEntryGatherer::kVideoWallThumb)},
                              {"width", 1000},
                              {"height", 1000}});
}

// With dropFailed, a detail whose url2250 is exactly the string "failed" is left out of both
// lists; a non-object detail stops the gathering with "detail_not_a_map".
void takeStored(const Json &details, bool dropFailed, PicLookGathered &out)
{
    if (!details.is_array()) {
        out.error = QStringLiteral("details_not_a_list");
        return;
    }
    for (const Json &detail : details) {
        if (!detail.is_object()) {
            out.error = QStringLiteral("detail_not_a_map");
            return;
        }
        if (dropFailed && detail.value("url2250", Json()) == Json("failed"))
            continue;
        out.photos.append(pick(detail, {"url2250", "url100", "isvideo"}));
        out.wallItems.append(pick(detail, {"url2250", "url1000", "width", "height"}));
    }
}

// Stores that are not objects, or whose "taocans" is missing or not an array, are skipped. The
// package's stored fields are copied without dropping "failed".
void gatherPackage(const Json &data, const QString &id, PicLookGathered &out)
{
    // A package found in a later store replaces an earlier one: the last store wins.
    const Json *found = nullptr;
    for (const Json &store : data) {
        if (!store.is_object())
            continue;
        const auto taocans = store.find("taocans");
        if (taocans == store.end() || !taocans->is_array())
            continue;
        if (const Json *package = firstMatching(*taocans, id))
            found = package;
    }
    if (found)
        takeStored(found->value("details", Json::array()), false, out);
}

} // namespace

// Takes the single character after the leading dash; for example "-3images.dat" with id "7" gives
// "-3_7".
QString PicLookEntryGatherer::entryFolderName(const QString &dataFile, const QString &idText)
{
    if (dataFile == kWorksDetails)
        return idText;
    return QStringLiteral("-") + dataFile.mid(1, 1) + u'_' + idText;
}

std::optional<QString> PicLookEntryGatherer::entryPath(const QString &shopDir, const QString &dataFile,
                                                       const QString &idText, const QString &fileName)
{
    return MediaNaming::mediaPath(shopDir, entryFolderName(dataFile, idText), fileName);
}

// Data that is not a list returns empty lists with "not_a_list".
PicLookGathered PicLookEntryGatherer::gather(const Json &data, const QString &idText, const QString &dataFile,
                                             const QString &shopDir, qint64 imageType)
{
    PicLookGathered out;
    if (!data.is_array()) {
        out.error = QStringLiteral("not_a_list");
        return out;
    }
    if (dataFile == u"-1imagesDetails.dat" || dataFile == u"-2imagesDetails.dat")
        gatherIntroduction(data, idText, dataFile, shopDir, out);
    else if (dataFile == kWorksDetails)
        gatherWork(data, idText, imageType, out);
    else if (dataFile == kPackages)
        gatherPackage(data, idText, out);
    else if (const Json *element = firstMatching(data, idText))
        takeStored(element->value("details", Json::array()), true, out);
    return out;
}

// Unmatched file names, the works file included, fall through to the works page.
std::pair<QString, QString> PicLookEntryGatherer::detailKind(const QString &dataFile)
{
    if (dataFile == kPackages)
        return {QStringLiteral("套系详情"), QStringLiteral("package")};
    if (dataFile == u"-1imagesDetails.dat")
        return {QStringLiteral("品牌介绍详情"), QStringLiteral("work")};
    if (dataFile == u"-2imagesDetails.dat")
        return {QStringLiteral("新品详情"), QStringLiteral("work")};
    return {QStringLiteral("作品详情"), QStringLiteral("work")};
}

// An element is tested for itself before its packages, and the first hit in list order returns its
// title; no hit or non-list data gives an empty string.
QString PicLookEntryGatherer::titleFromLists(const Json &data, const QString &idText)
{
    if (!data.is_array())
        return {};
    for (const Json &element : data) {
        if (!element.is_object())
            continue;
        if (idMatches(element, idText))
            return TalkEvents::titleOf(element);
        const auto taocans = element.find("taocans");
        if (taocans == element.end() || !taocans->is_array())
            continue;
        for (const Json &package : *taocans) {
            if (idMatches(package, idText))
                return TalkEvents::titleOf(package);
        }
    }
    return {};
}
