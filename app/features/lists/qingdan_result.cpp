/*
 * Turns a PostResult into one of five outcomes and reads fields of the kept reply without
 * throwing. judge keeps the reply only when it is a JSON object and sorts it by its code. The
 * readers give empty text, zero or nullopt for a missing or mistyped field.
 */
#include "features/lists/qingdan_result.h"

#include "commons/net/post_result.h"

QingdanResult QingdanResult::judge(const PostResult &result)
{
    QingdanResult judged;
    // A failure leaves _reply as the empty object, so every reader on a failed result gives its
    // empty value.
    if (result.isFailed() || !result.json() || !result.json()->is_object()) {
        judged._outcome = Outcome::failed;
        return judged;
    }
    judged._reply = *result.json();
    const QString code = result.code();
    if (code == QLatin1String("1"))
        judged._outcome = Outcome::ok;
    else if (code == QLatin1String("2001"))
        judged._outcome = Outcome::sessionEnded;
    else
        judged._outcome = Outcome::refused;
    return judged;
}

QString QingdanResult::outcomeName() const
{
    switch (_outcome) {
    case Outcome::notSent:
        return QStringLiteral("not_sent");
    case Outcome::failed:
        return QStringLiteral("failed");
    case Outcome::sessionEnded:
        return QStringLiteral("session_ended");
    case Outcome::refused:
        return QStringLiteral("refused");
    case Outcome::ok:
        return QStringLiteral("ok");
    }
    // Reached only for a value outside the enum's members, such as one cast from an integer.
    return QString();
}

QString QingdanResult::msg() const { return text("msg"); }

QString QingdanResult::refusalText() const
{
    const QString message = msg();
    return message.isEmpty() ? QStringLiteral("请求失败") : message;
}

std::optional<QList<Json>> QingdanResult::entries(const char *key) const
{
    const auto it = _reply.find(key);
    if (it == _reply.end() || !it->is_array())
        return std::nullopt;
    QList<Json> list;
    for (const Json &entry : *it) {
        if (entry.is_object())
            list.append(entry);
    }
    return list;
}

std::optional<Json> QingdanResult::object(const char *key) const
{
    const auto it = _reply.find(key);
    if (it == _reply.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

QString QingdanResult::text(const char *key) const { return textOf(_reply, key); }

qint64 QingdanResult::integer(const char *key) const { return integerOf(_reply, key); }

QString QingdanResult::textOf(const Json &entry, const char *key)
{
    if (!entry.is_object())
        return QString();
    return jsonTextField(entry, key).value_or(QString());
}

qint64 QingdanResult::integerOf(const Json &entry, const char *key)
{
    if (!entry.is_object())
        return 0;
    const auto it = entry.find(key);
    if (it == entry.end())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The range test also refuses NaN, whose comparisons are all false, and keeps the cast to
        // qint64 in range; 1e19 gives 0.
        if (!(value > -9.0e18 && value < 9.0e18))
            return 0;
        // Only a whole float counts: 42.0 gives 42, 42.5 gives 0.
        return value == double(qint64(value)) ? qint64(value) : 0;
    }
    if (it->is_string()) {
        bool whole = false;
        // The text is trimmed and then parsed whole: " 17 " gives 17, while "17a" or "1.5" gives
        // 0.
        const qint64 value = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&whole);
        return whole ? value : 0;
    }
    return 0;
}
