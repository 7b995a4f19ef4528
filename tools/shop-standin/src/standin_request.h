#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// Name/value pairs in the order they arrived. A bare name ("a" in "a&b=1") has a null value,
// "a=" an empty one, so tests can tell the two apart.
using StandinFields = QList<QPair<QString, QString>>;
using StandinHeaders = QList<QPair<QByteArray, QByteArray>>;

// One file part of a multipart body.
struct StandinFilePart
{
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray bytes;
};

// One request as the stand-in received it; a plain value that the request log keeps.
struct StandinRequest
{
    QString group;  // g
    QString module; // m
    QString action; // a
    QByteArray method;
    QString path;  // decoded, beginning with "/"
    QString query; // as sent, without "?"
    StandinFields queryFields;
    StandinFields fields; // form fields, and the text parts of a multipart body
    QList<StandinFilePart> files;
    StandinHeaders headers;
    QByteArray body;
    QDateTime receivedAt;

    // First value of a form field / query field; a null string when absent.
    QString field(const QString &name) const;
    bool hasField(const QString &name) const;
    QStringList fieldNames() const;
    QString queryValue(const QString &name) const;
    // Header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    // Bytes of the first file part of that name; empty when absent.
    QByteArray file(const QString &name) const;
    bool hasFile(const QString &name) const;
};

Q_DECLARE_METATYPE(StandinRequest)
