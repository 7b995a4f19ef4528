// The catalogue parts (`index`/`cate`): brand introduction, new products, price list and films in
// one reply, from the demo catalogue; a part the demo shop does not have is an empty list.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index_cate)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("cate"),
                      [&server](const StandinRequest &) {
                          return StandinReply::json({{"code", "1"},
                                                     {"msg", "ok"},
                                                     {"aboutme", DemoCatalogue::demo().aboutUsPart(server.baseUrl())},
                                                     {"xinpin", DemoCatalogue::demo().newProductsPart(server.baseUrl())},
                                                     {"taocan", nlohmann::ordered_json::array()},
                                                     {"mv", nlohmann::ordered_json::array()}});
                      });
}
