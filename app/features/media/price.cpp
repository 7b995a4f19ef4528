/*
 * Configures the shared media frame for the price list: three columns, store tabs, and a reload on
 * the bus event. _handleDatas keeps the store array, builds an "all" tab followed by one tab per
 * object store, and selects "all". _changeTab collects the packages of every store, or of the
 * chosen store only, and makes a cell for each package whose cover file exists in its own image
 * folder.
 */
#include "features/media/price.h"

#include "commons/json_list_field.h"
#include "commons/ui/screen_targets.h"
#include "data/catalogue_record_check.h"

namespace {

const Json kAll = "all";

MediaPageSpec priceSpec()
{
    MediaPageSpec spec;
    spec.typeName = QStringLiteral("Price");
    spec.dataFile = QStringLiteral("-3images.dat");
    spec.menuEntry = 4;
    spec.columns = 3;
    spec.hasTabs = true;
    spec.busEvent = QStringLiteral("taocan");
    spec.dataFilter = &CatalogueRecordCheck::fileFilter<CatalogueRecordCheck::Kind::priceFile>;
    spec.clickAction = QStringLiteral("查看套系");
    spec.clickTargetType = QStringLiteral("package");
    spec.clickPageLabel = QStringLiteral("套系报价");
    return spec;
}

} // namespace

Price::Price(QWidget *parent)
    : MediaPageFrame(priceSpec(), parent)
{
    initState();
}

void Price::_handleDatas(const Json &stores)
{
    if (!stores.is_array())
        return;
    keepData(stores);
    // The "all" tab is always first, so it is present even for an empty store array.
    std::vector<MediaStoreTabBar::Tab> tabs{{kAll, kAllName}};
    for (const Json &store : stores) {
        if (store.is_object())
            tabs.push_back(tabOf(store));
    }
    setTabs(tabs);
    _changeTab(kAll);
}

void Price::_changeTab(const Json &storeid)
{
    std::vector<const Json *> packages;
    for (const Json &store : data()) {
        // For "all", the packages of every store are gathered in store order.
        if (storeid == kAll) {
            for (const Json &package : jsonListField(store, "taocans"))
                packages.push_back(&package);
        } else if (store.is_object() && store.value("storeid", Json()) == storeid) {
            for (const Json &package : jsonListField(store, "taocans"))
                packages.push_back(&package);
            break;
        }
    }
    MediaCells cells;
    for (const Json *package : packages) {
        if (!package->is_object())
            continue;
        MediaItem item = itemOf(*package);
        // This is the same cover lookup as coverPath, so a package appears only when its tile can
        // find a cover.
        if (existingMedia(QStringLiteral("-3_") + jsonText(item.id), item.url1000))
            cells.emplace_back(std::move(item));
    }
    // The selection is recorded even when no package matched.
    setSelectedStoreId(storeid);
    setItems(std::move(cells));
}

std::optional<QString> Price::coverPath(const MediaItem &item) const
{
    return existingMedia(QStringLiteral("-3_") + jsonText(item.id), item.url1000);
}

MediaTileLook Price::tileLook(Band band) const
{
    MediaTileLook look = baseLook(band, width());
    look.coverAspect = 309.0 / 206.0;
    look.titleWeight = 700;
    look.titleSize = band == Band::wide ? 26 : band == Band::middle ? 20 : 18;
    look.spaceBelowTitle = band == Band::wide ? 38 : 30;
    return look;
}

MediaStoreTabBar::Look Price::tabLook(Band band) const
{
    MediaStoreTabBar::Look look = MediaPageFrame::tabLook(band);
    // Only the label size differs from the frame's tab look.
    look.labelSize = band == Band::wide ? 16 : 15;
    return look;
}

RouteTarget Price::detailTarget(const Json &id) const
{
    return ScreenTargets::picLook(viewerId(id), QStringLiteral("-3images.dat"));
}
