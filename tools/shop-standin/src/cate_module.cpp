// The catalogue parts (`index`/`cate`): brand introduction, new products, price list and films in
// one reply, from the demo catalogue; a part the demo shop does not have is an empty list.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index_cate)
{
    DemoCatalogue::demo().installCatalogueParts(server);
}
