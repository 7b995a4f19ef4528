// The shop's works (`index`/`allworks`), page by page from the demo catalogue: `page` counts from
// 1, `page_number` works a page; a page past the end has an empty `works` list. The stand-in
// serves the covers, detail photos and videos itself, and those of the brand introduction and
// the new products.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index_allworks)
{
    DemoCatalogue::demo().installWorks(server);
}
