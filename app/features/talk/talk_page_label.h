#pragma once

#include <QString>

// The label the navigator's talk observer gives a route.
class TalkPageLabel final
{
public:
    TalkPageLabel() = delete;
    // The catalogue's label for its first twelve routes; any other route, "login" and the empty
    // route included, is its own label.
    static QString fromRouteName(const QString &route);
};
