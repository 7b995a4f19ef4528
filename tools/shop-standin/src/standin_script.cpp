/*
 * Describes a scripted answer for requests that match a module/action pair or a path prefix. The
 * builder methods each set one part of an Effect and return the script for chaining; a later body
 * fault replaces an earlier one. matches tells whether a request is covered. take consumes one use
 * and hands back the Effect, whose applyTo turns the normal answer into the scripted one.
 */
#include "standin_script.h"

namespace {

// Not JSON: an object that stops in the middle of a member.
constexpr char kBrokenBody[] = R"({"code":"1","msg":)";

} // namespace

StandinReply StandinScript::Effect::applyTo(StandinReply answer) const
{
    // Order matters: a scripted reply replaces the whole answer first, then status and body faults
    // apply on top, so a broken body set alongside reply still breaks it. Truncated, Slow, hold
    // and closeConnection leave the answer untouched here.
    if (reply)
        answer = *reply;
    if (status)
        answer.status = *status;
    if (bodyFault == BodyFault::Broken)
        answer.body = kBrokenBody;
    else if (bodyFault == BodyFault::Empty)
        answer.body.clear();
    return answer;
}

StandinScript StandinScript::forAction(const QString &module, const QString &action)
{
    StandinScript script;
    script.m_module = module;
    script.m_action = action;
    return script;
}

StandinScript StandinScript::forPathPrefix(const QString &prefix)
{
    StandinScript script;
    // The prefix gets a leading '/' so it compares against request paths, which begin with one.
    script.m_pathPrefix = prefix.startsWith(QLatin1Char('/')) ? prefix : QLatin1Char('/') + prefix;
    return script;
}

StandinScript &StandinScript::reply(const nlohmann::ordered_json &json)
{
    m_effect.reply = StandinReply::json(json);
    return *this;
}

StandinScript &StandinScript::replyRaw(const QByteArray &body, const QByteArray &contentType)
{
    m_effect.reply = StandinReply::raw(body, contentType);
    return *this;
}

StandinScript &StandinScript::status(int httpStatus)
{
    m_effect.status = httpStatus;
    return *this;
}

StandinScript &StandinScript::delay(int ms)
{
    m_effect.delayMs = ms;
    return *this;
}

StandinScript &StandinScript::brokenBody()
{
    m_effect.bodyFault = BodyFault::Broken;
    return *this;
}

StandinScript &StandinScript::emptyBody()
{
    m_effect.bodyFault = BodyFault::Empty;
    return *this;
}

StandinScript &StandinScript::truncatedBody()
{
    m_effect.bodyFault = BodyFault::Truncated;
    return *this;
}

StandinScript &StandinScript::slowBody(int intervalMs, int chunkBytes)
{
    m_effect.bodyFault = BodyFault::Slow;
    m_effect.slowIntervalMs = qMax(1, intervalMs);
    m_effect.slowChunkBytes = qMax(1, chunkBytes);
    return *this;
}

StandinScript &StandinScript::hold()
{
    m_effect.held = true;
    return *this;
}

StandinScript &StandinScript::closeConnection()
{
    m_effect.closeConnection = true;
    return *this;
}

StandinScript &StandinScript::times(int count)
{
    // Negative counts clamp to 0.
    m_remaining = qMax(0, count);
    return *this;
}

bool StandinScript::matches(const StandinRequest &request) const
{
    if (exhausted())
        return false;
    // A path prefix, when set, decides alone; otherwise module and action both compare
    // case-insensitively.
    if (!m_pathPrefix.isEmpty())
        return request.path.startsWith(m_pathPrefix);
    return request.module.compare(m_module, Qt::CaseInsensitive) == 0
        && request.action.compare(m_action, Qt::CaseInsensitive) == 0;
}

StandinScript::Effect StandinScript::take()
{
    // The count stops at zero, and take still returns the effect when the count is already 0.
    if (m_remaining > 0)
        --m_remaining;
    return m_effect;
}
