#include "commons/net/process_network.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>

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
