/*
 * Builds replies: json serialises compactly, raw copies the body and type as given, and notFound
 * wraps a 404 JSON message.
 */
#include "standin_reply.h"

StandinReply StandinReply::json(const nlohmann::ordered_json &value, int status)
{
    StandinReply reply;
    reply.status = status;
    // Indent -1 gives one line, and the replace handler substitutes invalid UTF-8 instead of
    // throwing.
    reply.body = QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return reply;
}

StandinReply StandinReply::raw(const QByteArray &body, const QByteArray &contentType, int status)
{
    StandinReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

StandinReply StandinReply::notFound(const QString &what)
{
    return json({{"code", 404}, {"msg", ("not found: " + what).toStdString()}}, 404);
}
