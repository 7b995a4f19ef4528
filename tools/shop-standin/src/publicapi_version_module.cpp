// The update check: a GET of group `publicapi`, module `version`, action "checkvostel" with the
// enterprise ID as `shopid`. `data` names the newest version for the desktop, where to get it and
// the text of the prompt. A newer version than the app's own is offered only when asked for
// (`setOfferedVersion`, the program's --offer-version).
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(publicapi_version)
{
    ShopStandin *self = &server;
    server.setHandler(QStringLiteral("publicapi"), QStringLiteral("version"), QStringLiteral("checkvostel"),
                      [self](const StandinRequest &) {
                          return StandinReply::json(
                              {{"code", 1},
                               {"msg", "ok"},
                               {"data",
                                {{"version_mac", self->offeredVersion().toStdString()},
                                 {"url", (self->baseUrl() + QStringLiteral("download/kestrova.dmg")).toStdString()},
                                 {"message", self->offeredVersion() == QLatin1String("26.09.29") ? "已是最新版本" : "修复了若干问题，提升了稳定性。"}}}});
                      });
}
