/*
 * Lookups over the request's ordered lists. Each is a linear scan that returns the first match, so
 * a repeated name yields its earliest value. Field, query and file names compare exactly; only
 * header names compare case-insensitively.
 */
#include "standin_request.h"

#include <QStringList>

namespace {

const QPair<QString, QString> *findPair(const StandinFields &list, const QString &name)
{
    for (const auto &pair : list) {
        if (pair.first == name)
            return &pair;
    }
    return nullptr;
}

} // namespace

QString StandinRequest::field(const QString &name) const
{
    const auto *pair = findPair(fields, name);
    // A null string marks absence, but a bare field name also has a null value, so hasField is
    // what tells the two apart.
    return pair ? pair->second : QString();
}

bool StandinRequest::hasField(const QString &name) const
{
    return findPair(fields, name) != nullptr;
}

QStringList StandinRequest::fieldNames() const
{
    QStringList names;
    for (const auto &pair : fields)
        names << pair.first;
    return names;
}

QString StandinRequest::queryValue(const QString &name) const
{
    const auto *pair = findPair(queryFields, name);
    return pair ? pair->second : QString();
}

QByteArray StandinRequest::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

QByteArray StandinRequest::file(const QString &name) const
{
    for (const auto &part : files) {
        if (part.name == name)
            return part.bytes;
    }
    // An empty array for absence can't be told from an empty upload; hasFile can.
    return {};
}

bool StandinRequest::hasFile(const QString &name) const
{
    for (const auto &part : files) {
        if (part.name == name)
            return true;
    }
    return false;
}
