// The update check: a GET of group `publicapi`, module `version`, action "checkvostel" with the
// enterprise ID as `shopid`. `data` names the newest version for the desktop, where to get it and
// the text of the prompt.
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
                                {{"version_mac", "26.09.29"},
                                 {"url", (self->baseUrl() + QStringLiteral("download/kestrova.dmg")).toStdString()},
                                 {"message", "已是最新版本"}}}});
                      });
}
