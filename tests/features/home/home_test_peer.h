/*
 * Static forwarders that give tests access to Home's private start-up, menu, settings and link
 * steps, each passing its arguments straight to the matching underscore-named member.
 */
#pragma once

#include "features/home/home.h"

#include <qcoro/qcorotask.h>

// The home screen's own steps, run directly.
class HomeTestPeer
{
public:
    static void changeMenuShowRight(Home &home, bool show) { home._changeMenuShowRight(show); }
    static void openDisplaySettings(Home &home) { home._openDisplaySettings(); }
    static QCoro::Task<> fallbackToLoginOnStartupError(Home &home, QString stage, QString error)
    {
        return home._fallbackToLoginOnStartupError(std::move(stage), std::move(error));
    }
    static bool launchUrl(const QString &url) { return Home::_launchUrl(url); }
};
