/*
 * Applies the reply of the home request (index/index) in two phases. First the whole reply is read
 * and checked: shop types go through the record check, the five main menus are decoded from JSON
 * text in `basic`, the VR menu is decoded from text that is encoded twice, and the shopInfo object
 * is rebuilt and checked again. Only when every part passes does anything take effect: shop types,
 * banner type, index video location, the menus in commonDatas and "menuChange". After that,
 * "shopInfo.dat" is written atomically, and the "uploadImage" and "uploadIndexVideo" payloads are
 * emitted only if that write succeeded.
 */
#include "sync/home_index_menu_sync.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/event_bus.h"
#include "commons/storage/shared_helper.h"
#include "commons/storage/skip_lines.h"
#include "data/catalogue_record_check.h"
#include "data/home_menu_entry.h"
#include "data/vr_entity.h"
#include "sync/index_video_sync.h"
#include "sync/media_naming.h"
#include "sync/record_tally.h"
#include "provider/app_global.h"
#include "provider/common_datas.h"

#include <QFileInfo>
#include <array>

namespace {

const QString kIndexVideoPref = QStringLiteral("index_video_url");
const QString kShopTypeKind = QStringLiteral("shop_type");

// Leaves out the reply's shop types that the record check refuses, one line each. A reply whose
// every shop type was refused is refused whole (the error), before anything of it is applied:
// the stored menu and its shop types stay.
std::optional<QString> keepAcceptedShopTypes(Json &reply)
{
    // A non-object reply, or one without a shop_type list, passes here untouched; readHomeReply
    // judges its shape afterwards.
    if (!reply.is_object())
        return std::nullopt;
    const auto types = reply.find("shop_type");
    if (types == reply.end() || !types->is_array())
        return std::nullopt;
    SkipLines lines(QStringLiteral("sync"), kShopTypeKind + QStringLiteral("_skipped_more"));
    // Each refused record is warned through SkipLines with its index and reason; finish runs once
    // the whole check is done.
    const auto outcome = CatalogueRecordCheck::keepAccepted(
        CatalogueRecordCheck::Kind::shopType, *types, [&](std::size_t index, const CatalogueRecordCheck::Reason &reason) {
            lines.warn([&] { return QStringLiteral("%1_record_skipped index=%2 reason=%3").arg(kShopTypeKind).arg(index).arg(reason.text()); });
        });
    lines.finish();
    const RecordTally tally(outcome.records, outcome.refused);
    // Only a reply whose every record was refused is an error. For example, three records with one
    // refused pass with the other two.
    if (!tally.refusedEverything())
        return std::nullopt;
    tally.warnRefusedReply(kShopTypeKind);
    return QStringLiteral("payload_refused key=shop_type reason=every_record_refused");
}

struct ApplyError
{
    QString text;
};

// The five main menu objects, decoded from basic.tar_name1 … tar_name5.
using MainMenus = std::array<Json, 5>;

struct VrMenu
{
    Json title;    // name_vr, or "" without an entry
    Json subtitle; // name_vr_e
    QString link;  // vr_url
    // The vr_isshow value as a number; 0 when the VR entry or that field is absent.
    qint64 show = 0;
};

// The key must hold a string that parses as a JSON object; either failure fills *error with the
// key's name.
std::optional<Json> decodeObjectText(const Json &basic, const char *key, QString *error)
{
    const auto it = basic.find(key);
    if (it == basic.end() || !it->is_string()) {
        *error = QStringLiteral("%1 is not a JSON text").arg(QLatin1String(key));
        return std::nullopt;
    }
    auto decoded = parseJson(fromStd(it->get<std::string>()));
    if (!decoded || !decoded->is_object()) {
        *error = QStringLiteral("%1 does not hold a JSON object").arg(QLatin1String(key));
        return std::nullopt;
    }
    return decoded;
}

// Decoding stops at the first tar_nameN that fails, so the error names that key. For example, a
// missing tar_name3 gives "tar_name3 is not a JSON text".
std::optional<MainMenus> decodeMainMenus(const Json &basic, QString *error)
{
    MainMenus menus;
    for (int i = 0; i < 5; ++i) {
        const std::string key = "tar_name" + std::to_string(i + 1);
        auto menu = decodeObjectText(basic, key.c_str(), error);
        if (!menu)
            return std::nullopt;
        menus[i] = std::move(*menu);
    }
    return menus;
}

Json valueOrNull(const Json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() ? Json(nullptr) : *it;
}

// An integer is used as is; anything else is read as trimmed text, and -1 is returned when that
// text is not a number. For example, " 1 " gives 1 and "yes" gives -1.
qint64 showFlag(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    bool ok = false;
    const qint64 parsed = jsonText(value).trimmed().toLongLong(&ok);
    return ok ? parsed : -1;
}

// A reply without an index video, or one whose name cannot be a file name, leaves no index video.
void clearIndexVideoLocation(commonDatas &datas, bool clearLocalFlag)
{
    // The flag call is the same one the index-video sync makes when it finds no local video.
    SharedHelper::setString(kIndexVideoPref, QString());
    if (clearLocalFlag)
        datas.isCheckIndexLocalVideo2();
    datas.changeIndexVideoUrl(QString());
}

// The path of the index video is published only once its file is there and complete; until then
// the index-video sync downloads it and publishes it itself.
QCoro::Task<> applyIndexVideoLocation(commonDatas &datas, const Json &basic, const QString &logTag)
{
    const QString url = jsonString(basic, "index_video");
    // An empty url clears the location but leaves the local-video flag alone.
    if (url.isEmpty()) {
        clearIndexVideoLocation(datas, false);
        co_return;
    }
    const QString givenName = jsonString(basic, "index_video_name");
    const QString name = givenName.isEmpty() ? MediaNaming::indexVideoName(url) : givenName;
    const QString shopDir = co_await resolveShopDataDirectory();
    const auto path = MediaNaming::mediaPath(shopDir, MediaNaming::kIndexVideoFolder, name);
    // mediaPath refuses names that cannot be a file in the index-video folder.
    if (!path) {
        AppLogger::warn(logTag, QStringLiteral("index_video_name_refused name=%1").arg(name));
        clearIndexVideoLocation(datas, true);
        co_return;
    }
    const QString stored = SharedHelper::getString(kIndexVideoPref);
    // A stored path for a different video is dropped at once. For example, stored ".../a.mp4" with
    // a new target ".../b.mp4" is cleared, and b.mp4 is published below only if it is already
    // valid.
    if (stored != *path)
        clearIndexVideoLocation(datas, true);
    // Valid means a file of at least the engine's minimum cached video size. A matching stored
    // path is cleared too when its file is not valid (yet).
    if (!IndexVideoSync::isValidLocalVideo(*path)) {
        if (stored == *path)
            clearIndexVideoLocation(datas, true);
        co_return;
    }
    datas.isCheckIndexLocalVideo();
    SharedHelper::setString(kIndexVideoPref, *path);
    datas.changeIndexVideoUrl(*path);
}

std::optional<VrMenu> readVrMenu(const Json &basic, QString *error)
{
    // These defaults (empty title and subtitle, no link, show 0) are returned as they are when
    // tar_name6 is absent, null or the text "null".
    VrMenu menu{Json(""), Json(""), QString(), 0};
    const auto it = basic.find("tar_name6");
    if (it == basic.end() || it->is_null() || (it->is_string() && it->get<std::string>() == "null"))
        return menu;
    // Decoded twice: the first parse must yield a string, and the second parse of that string goes
    // to VrEntity::fromJson. Any other layering is refused.
    const auto inner = it->is_string() ? parseJson(fromStd(it->get<std::string>())) : std::nullopt;
    const auto object = inner && inner->is_string() ? parseJson(fromStd(inner->get<std::string>())) : std::nullopt;
    if (!object) {
        *error = QStringLiteral("tar_name6 does not hold a twice-encoded JSON object");
        return std::nullopt;
    }
    const auto vr = VrEntity::fromJson(*object, error);
    if (!vr)
        return std::nullopt;
    // An absent vr_isshow keeps show at 0; one present but not a number refuses the whole reply.
    if (vr->vr_isshow) {
        bool ok = false;
        menu.show = vr->vr_isshow->trimmed().toLongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("vr_isshow is not a number");
            return std::nullopt;
        }
    }
    // Once the VR entry exists, a missing name becomes null rather than "".
    menu.title = vr->name_vr ? Json(toStd(*vr->name_vr)) : Json(nullptr);
    menu.subtitle = vr->name_vr_e ? Json(toStd(*vr->name_vr_e)) : Json(nullptr);
    menu.link = vr->vr_url.value_or(QString());
    return menu;
}

void applyHomeMenus(commonDatas &datas, const MainMenus &menus)
{
    // Missing keys are read as null before jsonText; name_show values go through showFlag.
    auto text = [&](int i, const char *key) { return jsonText(valueOrNull(menus[i], key)); };
    auto show = [&](int i) { return showFlag(valueOrNull(menus[i], "name_show")); };
    datas.changeHomeMenu(text(0, "name"), text(0, "name_e"), text(1, "name"), text(1, "name_e"), text(2, "name"),
                         text(2, "name_e"), text(3, "name"), text(3, "name_e"), text(4, "name"), text(4, "name_e"),
                         show(0), show(1), show(2), show(3), show(4));
    QStringList works;
    // Only the third menu (index 2) supplies the homeMenu2Keys fields.
    for (const QString &key : commonDatas::homeMenu2Keys())
        works << jsonText(valueOrNull(menus[2], toStd(key)));
    datas.changeHomeMenu2(works);
}

// Fills the keys in the same order shopInfoKeys lists them, keeping absent fields as null.
Json buildShopInfo(const Json &reply, const Json &basic, const MainMenus &menus, const VrMenu &vr)
{
    Json info = Json::object();
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i + 1);
        info["name" + n] = valueOrNull(menus[i], "name");
        info["name_e" + n] = valueOrNull(menus[i], "name_e");
    }
    for (int i = 0; i < 5; ++i)
        info["name_show" + std::to_string(i + 1)] = valueOrNull(menus[i], "name_show");
    for (const QString &key : commonDatas::homeMenu2Keys())
        info[toStd(key)] = valueOrNull(menus[2], toStd(key));
    info["name6"] = vr.title;
    info["name_e6"] = vr.subtitle;
    info["name_show6_vr_url"] = toStd(vr.link);
    info["name_show6"] = vr.show;
    info["bannertype"] = valueOrNull(basic, "bannertype");
    info["shop_type"] = valueOrNull(reply, "shop_type");
    info["index_video"] = valueOrNull(basic, "index_video");
    return info;
}

// A non-list index_covers_weps gives an empty list. Each cover takes its name and type from its
// url and its position as index; two covers get index 0 and 1.
Json buildUploadImagePayload(const Json &basic)
{
    Json list = Json::array();
    const Json covers = valueOrNull(basic, "index_covers_weps");
    if (!covers.is_array())
        return list;
    int index = 0;
    for (const Json &cover : covers) {
        const QString url = jsonString(cover, "url");
        Json item = Json::object();
        item["url"] = toStd(url);
        item["name"] = toStd(MediaNaming::mediaName(url));
        item["type"] = toStd(MediaNaming::mediaType(url));
        item["index"] = index++;
        list.push_back(item);
    }
    return list;
}

Json buildUploadIndexVideoPayload(const Json &basic)
{
    Json payload = Json::object();
    payload["index_video"] = valueOrNull(basic, "index_video");
    payload["index_video_name"] = valueOrNull(basic, "index_video_name");
    return payload;
}

// Everything the reply gives, read and checked before any of it takes effect.
struct HomeReply
{
    // Taken from the HomeMenuEntry check; it may be absent.
    std::optional<QList<ShopTypeEntry>> shopTypes;
    Json basic;
    MainMenus menus;
    VrMenu vr;
    Json shopInfo;
};

// A reply of the wrong shape is refused whole: nothing of it reaches the menus, and the menu file
// keeps what the last good reply left, which the offline start reads with the same check.
std::optional<HomeReply> readHomeReply(const Json &reply, QString *error)
{
    // A non-object reply is checked as an empty object, so HomeMenuEntry's error names what is
    // missing.
    const auto entry = HomeMenuEntry::fromJson(reply.is_object() ? reply : Json::object(), error);
    if (!entry)
        return std::nullopt;
    HomeReply home;
    home.shopTypes = entry->shop_type;
    home.basic = valueOrNull(reply, "basic");
    if (!home.basic.is_object()) {
        *error = QStringLiteral("reply has no basic object");
        return std::nullopt;
    }
    auto menus = decodeMainMenus(home.basic, error);
    if (!menus)
        return std::nullopt;
    home.menus = std::move(*menus);
    auto vr = readVrMenu(home.basic, error);
    if (!vr)
        return std::nullopt;
    home.vr = std::move(*vr);
    home.shopInfo = buildShopInfo(reply, home.basic, home.menus, home.vr);
    // The rebuilt shopInfo passes the same HomeMenuEntry check, so the file written is one its
    // readers accept.
    if (!HomeMenuEntry::fromJson(home.shopInfo, error))
        return std::nullopt;
    return home;
}

} // namespace

const QStringList &shopInfoKeys()
{
    // Built once, on the first call.
    static const QStringList keys = [] {
        QStringList k;
        for (int i = 1; i <= 5; ++i)
            k << QStringLiteral("name%1").arg(i) << QStringLiteral("name_e%1").arg(i);
        for (int i = 1; i <= 5; ++i)
            k << QStringLiteral("name_show%1").arg(i);
        k << commonDatas::homeMenu2Keys();
        k << QStringLiteral("name6") << QStringLiteral("name_e6") << QStringLiteral("name_show6_vr_url")
          << QStringLiteral("name_show6") << QStringLiteral("bannertype") << QStringLiteral("shop_type")
          << QStringLiteral("index_video");
        return k;
    }();
    return keys;
}

QCoro::Task<std::optional<HomeMenuApplyError>> applyHomeIndexMenuFromApiData(commonDatas &datas, Json reply, QString logTag,
                                                                            std::optional<QString> shopInfoFile)
{
    using Kind = HomeMenuApplyError::Kind;
    // Skipping returns the same nullopt as success; the warning line is the only trace of it.
    if (!shopInfoFile || !QFileInfo(*shopInfoFile).isFile()) {
        AppLogger::warn(logTag, QStringLiteral("applyHomeIndexMenuFromApiData skipped reason=invalid_shop_info_target"));
        co_return std::nullopt;
    }
    // Every refusal up to readHomeReply returns before anything is applied.
    if (auto refused = keepAcceptedShopTypes(reply))
        co_return HomeMenuApplyError{Kind::refused, *refused};
    QString error;
    const std::optional<HomeReply> home = readHomeReply(reply, &error);
    if (!home)
        co_return HomeMenuApplyError{Kind::refused, error};

    // From here on the effects stand in commonDatas and AppGlobal even if the file write below
    // fails.
    AppGlobal::instance().setShopTypes(home->shopTypes);
    datas.changeBannerType(jsonText(valueOrNull(home->basic, "bannertype")));
    co_await applyIndexVideoLocation(datas, home->basic, logTag);
    datas.changeVrUrl(home->vr.link);
    applyHomeMenus(datas, home->menus);
    // "menuChange" is emitted before the file write, so listeners see the new menus even when the
    // write then fails.
    bus().emit(QStringLiteral("menuChange"), "menuChange");

    const FileResult written = co_await AtomicFileWriter::writeString(*shopInfoFile, dumpJson(home->shopInfo));
    if (!written.ok)
        co_return HomeMenuApplyError{Kind::writeFailed, QStringLiteral("%1 (%2)").arg(written.error).arg(written.errorCode)};

    // The content-sync payloads are emitted only after "shopInfo.dat" was written.
    bus().emit(QStringLiteral("uploadImage"), buildUploadImagePayload(home->basic));
    bus().emit(QStringLiteral("uploadIndexVideo"), buildUploadIndexVideoPayload(home->basic));
    AppLogger::info(logTag, QStringLiteral("applyHomeIndexMenuFromApiData done"));
    co_return std::nullopt;
}
