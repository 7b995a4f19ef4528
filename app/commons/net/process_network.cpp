/*
 * Keeps a process-wide list of network access managers made by create(). It deletes them all from
 * a Qt post routine that is registered on the first create. It also lets callers ask whether any
 * reply on them is still running. The list holds QPointers, so entries deleted elsewhere read as
 * null and are skipped.
 */
#include "commons/net/process_network.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>

namespace {

QList<QPointer<QNetworkAccessManager>> &connections()
{
    static QList<QPointer<QNetworkAccessManager>> all;
    return all;
}

bool &routineAdded()
{
    static bool added = false;
    return added;
}

void deleteConnections()
{
    // The list is taken out and emptied before deleting, and the flag is cleared, so a create
    // after this registers the routine again.
    const QList<QPointer<QNetworkAccessManager>> all = std::exchange(connections(), {});
    for (const QPointer<QNetworkAccessManager> &connection : all)
        delete connection.data();
    routineAdded() = false;
}

} // namespace

QNetworkAccessManager *ProcessNetwork::create()
{
    auto *connection = new QNetworkAccessManager();
    connections().append(connection);
    if (!routineAdded()) {
        qAddPostRoutine(deleteConnections);
        routineAdded() = true;
    }
    return connection;
}

bool ProcessNetwork::anyRequestRunning()
{
    for (const QPointer<QNetworkAccessManager> &connection : connections()) {
        if (!connection)
            continue;
        const QList<QNetworkReply *> replies = connection->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
        if (std::any_of(replies.cbegin(), replies.cend(), [](const QNetworkReply *reply) { return reply->isRunning(); }))
            return true;
    }
    return false;
}
