// The sign-in of module `login`: a form POST with `token`, `keynumber`, `username`, `password`,
// `device_name`, `platform` and, when the app holds one, `session_token`. A known account gets
// `code` 1, a fresh `session_token` and its `user` record; anything else `code` 0 with a reason.
// Tests script other answers (server faults, records without fields) through ShopStandin::script.
#include "demo_accounts.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

#include <QRandomGenerator>

namespace {

std::string newSessionToken()
{
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words, 4);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toStdString();
}

StandinReply refuse(const char *message) { return StandinReply::json({{"code", 0}, {"msg", message}}); }

} // namespace

SHOP_STANDIN_MODULE(login_dologin)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("login"), QStringLiteral("dologin"),
                      [](const StandinRequest &request) {
                          if (request.field(QStringLiteral("token")).isEmpty())
                              return refuse("非法请求");
                          const QString keynumber = request.field(QStringLiteral("keynumber")).trimmed();
                          const QString username = request.field(QStringLiteral("username")).trimmed();
                          bool knownShop = false;
                          for (const DemoAccount &account : DemoAccount::all()) {
                              if (keynumber != QLatin1String(account.keynumber))
                                  continue;
                              knownShop = true;
                              if (username != QLatin1String(account.username)
                                  || request.field(QStringLiteral("password")) != QLatin1String(account.password))
                                  continue;
                              return StandinReply::json({{"code", 1},
                                                         {"msg", "登录成功"},
                                                         {"session_token", newSessionToken()},
                                                         {"user", account.userRecord()}});
                          }
                          return refuse(knownShop ? "账号或密码错误" : "企业ID不存在");
                      });
}
