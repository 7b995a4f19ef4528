// The catalogue parts (`index`/`cate`): brand introduction, new products, price list and films in
// one reply. The demo shop has none of them yet, so each part is an empty list.
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index_cate)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("cate"),
                      [](const StandinRequest &) {
                          return StandinReply::json({{"code", "1"},
                                                     {"msg", "ok"},
                                                     {"aboutme", nlohmann::ordered_json::array()},
                                                     {"xinpin", nlohmann::ordered_json::array()},
                                                     {"taocan", nlohmann::ordered_json::array()},
                                                     {"mv", nlohmann::ordered_json::array()}});
                      });
}
