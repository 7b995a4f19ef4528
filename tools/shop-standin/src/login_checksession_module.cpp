// The session check of module `login`: a form POST with `shopid`, `username` and
// `session_token`; `code` 1 while a token is given, "2001" without one. Tests script other answers.
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(login_checksession)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("login"), QStringLiteral("checksession"),
                      [](const StandinRequest &request) {
                          if (request.field(QStringLiteral("session_token")).trimmed().isEmpty())
                              return StandinReply::json({{"code", "2001"}, {"msg", "登录已失效，请重新登录"}});
                          return StandinReply::json({{"code", 1}, {"msg", "ok"}});
                      });
}
