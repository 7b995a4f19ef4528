/*
 * Keeps the account's recording limit in a stored integer preference. Values from the server's
 * user record or from storage pass through normalizeMinutes, so they are clamped to 1 to 300 with
 * 180 as the default. refreshFromServer fetches the record, persistFromUser writes the limit, and
 * loadMinutes reads it back.
 */
#include "features/talk/talk_recording_limit.h"

#include "commons/net/dio_client.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/shared_helper.h"

namespace {

const QString kKey = QStringLiteral("talk_max_record_minutes");

// An empty value or "nohave" counts as no signed-in account.
bool signedInValue(const QString &value) { return !value.isEmpty() && value != QLatin1String("nohave"); }

} // namespace

int TalkRecordingLimit::normalizeMinutes(const Json &value)
{
    bool ok = false;
    const qlonglong minutes = jsonText(value).toLongLong(&ok);
    // Examples: "90" gives 90; "0", or text that is not a whole number, gives 180; "500" gives
    // 300.
    if (!ok || minutes < 1)
        return kDefaultMinutes;
    return minutes > kMaxMinutes ? kMaxMinutes : int(minutes);
}

QCoro::Task<bool> TalkRecordingLimit::persistFromUser(Json user)
{
    Json value;
    if (user.is_object()) {
        const auto first = user.find("talk_max_record_minutes");
        // The snake_case key is used unless it is missing or null. The camelCase key is then taken
        // as it is, null included. With neither key, the value stays default-built and
        // normalizeMinutes judges it.
        if (first != user.end() && !first->is_null())
            value = *first;
        else if (const auto second = user.find("talkMaxRecordMinutes"); second != user.end())
            value = *second;
    }
    co_return SharedHelper::setValue(kKey, qint64(normalizeMinutes(value)), QStringLiteral("int"));
}

int TalkRecordingLimit::loadMinutes()
{
    const qint64 stored = SharedHelper::getInt(kKey);
    // Nothing stored, or a value not above 0, gives the default; anything above 300 is cut to 300.
    if (stored <= 0)
        return kDefaultMinutes;
    return normalizeMinutes(Json(stored));
}

std::chrono::milliseconds TalkRecordingLimit::loadDuration() { return std::chrono::minutes(loadMinutes()); }

QCoro::Task<std::optional<int>> TalkRecordingLimit::refreshFromServer(DioClient client)
{
    const QString shopId = SharedHelper::getString(QStringLiteral("keynumber"));
    const QString username = SharedHelper::getString(QStringLiteral("username"));
    if (!signedInValue(shopId) || !signedInValue(username))
        co_return std::nullopt;
    try {
        const DioClient::FormFields fields = {{QStringLiteral("token"), DioClient::apiToken()},
                                              {QStringLiteral("shopid"), shopId},
                                              {QStringLiteral("username"), username}};
        QCoro::Task<PostResult> posting =
            client.post(QStringLiteral("login"), QStringLiteral("getmessage"), fields, {.showErrorToast = false});
        const PostResult reply = co_await std::move(posting);
        if (reply.isFailed() || reply.body().isEmpty())
            co_return std::nullopt;
        const std::optional<Json> &json = reply.json();
        // Only a JSON reply with code "1" and an object under "user" is used.
        if (!json || reply.code() != QLatin1String("1"))
            co_return std::nullopt;
        const auto user = json->find("user");
        if (user == json->end() || !user->is_object())
            co_return std::nullopt;
        QCoro::Task<bool> persisting = persistFromUser(*user);
        co_await std::move(persisting);
        // The minutes returned are read back from storage, so they are the clamped stored value
        // rather than the raw server value.
        const int minutes = loadMinutes();
        AppLogger::info(QStringLiteral("talk"), QStringLiteral("recording_limit_refreshed minutes=") + QString::number(minutes));
        co_return minutes;
    } catch (const std::exception &e) {
        AppLogger::warn(QStringLiteral("talk"), QStringLiteral("recording_limit_refresh_failed ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QString TalkRecordingLimit::formatLabel(const Json &minutes)
{
    const int total = normalizeMinutes(minutes);
    // Examples: 45 gives "45分钟", 90 gives "1小时30分钟" and 120 gives "2小时". Minutes are appended only
    // when the total is not a whole number of hours.
    if (total < 60)
        return QString::number(total) + QStringLiteral("分钟");
    QString label = QString::number(total / 60) + QStringLiteral("小时");
    if (total % 60 != 0)
        label += QString::number(total % 60) + QStringLiteral("分钟");
    return label;
}
