// The sign-in of module `login`: a form POST with `token`, `keynumber`, `username`, `password`,
// `device_name`, `platform` and, when the app holds one, `session_token`. A known account gets
// `code` 1, a fresh `session_token` and its `user` record; anything else `code` 0 with a reason.
// Tests script other answers (server faults, records without fields) through ShopStandin::script.
#include "shop_standin.h"
#include "standin_module_registry.h"

#include <QRandomGenerator>

namespace {

struct DemoAccount
{
    const char *keynumber; // the enterprise ID the salesperson types
    const char *username;
    const char *password;
    const char *shopid; // the shop the server answers with
    const char *qingdantype; // "1": lists live on the server
    const char *isOpenLuyin;
};

// Both list modes, and one enterprise ID that is an alias of its shop's id.
constexpr DemoAccount kAccounts[] = {
    {"10086", "sales", "demo-pass-88", "10086", "1", "1"},
    {"10086", "counter", "demo-pass-88", "10086", "0", "0"},
    {"xingyu", "demo", "demo-pass-88", "20001", "0", "0"},
};

nlohmann::ordered_json userRecord(const DemoAccount &account)
{
    return {{"id", std::string("u-") + account.username},
            {"shopid", account.shopid},
            {"username", account.username},
            {"isemployee", "1"},
            {"imagesize_pad", "2250"},
            {"imagesize_desk", "2250"},
            {"imagesize_fm_desk", "1000"},
            {"qingdantype", account.qingdantype},
            {"fonttype", "0"},
            {"imagetype", "1"},
            {"is_open_luyin", account.isOpenLuyin},
            {"talk_max_record_minutes", "120"}};
}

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
                          for (const DemoAccount &account : kAccounts) {
                              if (keynumber != QLatin1String(account.keynumber))
                                  continue;
                              knownShop = true;
                              if (username != QLatin1String(account.username)
                                  || request.field(QStringLiteral("password")) != QLatin1String(account.password))
                                  continue;
                              return StandinReply::json({{"code", 1},
                                                         {"msg", "登录成功"},
                                                         {"session_token", newSessionToken()},
                                                         {"user", userRecord(account)}});
                          }
                          return refuse(knownShop ? "账号或密码错误" : "企业ID不存在");
                      });
}
