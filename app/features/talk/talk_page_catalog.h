#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The page label of each shared route name, for the pages a talk records.
class TalkPageCatalog final
{
public:
    TalkPageCatalog() = delete;
    // The thirteen routes with their labels, "login" last.
    static const QList<QPair<QString, QString>> &entries();
    // "未知页面" for an empty route, the label of a known route, else the route name itself.
    static QString labelOf(const QString &route);
};
