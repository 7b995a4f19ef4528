// The catalogue module of the shop's server, answered from the demo catalogue.
#include "demo_catalogue.h"
#include "shop_standin.h"
#include "standin_module_registry.h"

SHOP_STANDIN_MODULE(index)
{
    DemoCatalogue::demo().install(server);
}
