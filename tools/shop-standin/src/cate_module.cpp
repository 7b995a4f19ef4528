// The catalogue parts (`index`/`cate`): brand introduction, new products, price list and films in
// one reply, from the demo catalogue; a part the demo shop does not have is an empty list.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index_cate)
{
    server.setHandler(QStringLiteral("Localg"), QStringLiteral("index"), QStringLiteral("cate"),
                      [&server](const StandinRequest &) {
                          const DemoCatalogue demo = DemoCatalogue::demo();
                          return StandinReply::json({{"code", "1"},
                                                     {"msg", "ok"},
                                                     {"aboutme", demo.aboutUsPart(server.baseUrl())},
                                                     {"xinpin", demo.newProductsPart(server.baseUrl())},
                                                     {"taocan", demo.taocanPart(server.baseUrl())},
                                                     {"mv", demo.mvPart(server.baseUrl())}});
                      });
}
