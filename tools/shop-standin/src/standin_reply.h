#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

// What the stand-in answers to one request: a plain value.
struct StandinReply
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;

    // The JSON text keeps the key order of the value, as the shop's server does.
    static StandinReply json(const nlohmann::ordered_json &value, int status = 200);
    static StandinReply raw(const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8",
                            int status = 200);
    // The answer of a route nobody serves.
    static StandinReply notFound(const QString &what);
};
