// The account request of module `login`: a form POST with `token`, `shopid` (the shop id that
// sign-in answered with) and `username`. A known account gets `code` 1 and its `user` record;
// anything else `code` 0. Tests script other answers through ShopStandin::script.
#include "demo_accounts.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(login_getmessage)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("login"), QStringLiteral("getmessage"),
                      [](const StandinRequest &request) {
                          if (request.field(QStringLiteral("token")).isEmpty())
                              return StandinReply::json({{"code", 0}, {"msg", "非法请求"}});
                          const QString shopid = request.field(QStringLiteral("shopid")).trimmed();
                          const QString username = request.field(QStringLiteral("username")).trimmed();
                          for (const DemoAccount &account : DemoAccount::all()) {
                              if (shopid == QLatin1String(account.shopid) && username == QLatin1String(account.username))
                                  return StandinReply::json({{"code", 1}, {"msg", "获取成功"}, {"user", account.userRecord()}});
                          }
                          return StandinReply::json({{"code", 0}, {"msg", "用户不存在"}});
                      });
}
