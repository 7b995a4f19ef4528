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
    // The route of those twelve that a navigator route shows, or empty when it shows none of them
    // (a dialog's route, a page within the download center, the sign-in screen). The navigator
    // names the server twin of a list screen apart from the local one, and the level-3 category
    // screen after its class; the talk knows each page under one name.
    static QString pageRouteOf(const QString &navigatorRoute);
};
