/*
 * Configures the shared media frame for the new-products page. The spec names the data file, its
 * record filter, menu entry 2, two columns and the click report. _handleDatas keeps the product
 * array and turns each object record whose cover file exists into a grid cell. coverPath runs the
 * same lookup in the product's own image folder, so tiles find the same files later.
 */
#include "features/media/new_products.h"

#include "commons/ui/screen_targets.h"
#include "data/catalogue_record_check.h"

namespace {

MediaPageSpec newProductsSpec()
{
    MediaPageSpec spec;
    spec.typeName = QStringLiteral("NewProducts");
    spec.dataFile = QStringLiteral("-2images.dat");
    spec.dataFilter = &CatalogueRecordCheck::fileFilter<CatalogueRecordCheck::Kind::entryListFile>;
    spec.menuEntry = 2;
    spec.columns = 2;
    spec.gapFactor = 0.03;
    spec.clickAction = QStringLiteral("查看新品");
    spec.clickTargetType = QStringLiteral("work");
    spec.clickPageLabel = QStringLiteral("新品");
    return spec;
}

} // namespace

NewProducts::NewProducts(QWidget *parent)
    : MediaPageFrame(newProductsSpec(), parent)
{
    initState();
}

void NewProducts::_handleDatas(const Json &products)
{
    // Data that is not an array leaves the current items unchanged.
    if (!products.is_array())
        return;
    keepData(products);
    MediaCells cells;
    for (const Json &product : products) {
        if (!product.is_object())
            continue;
        MediaItem item = itemOf(product);
        // A product whose cover file is missing or empty is left out rather than shown as an empty
        // box.
        if (coverPath(item))
            cells.emplace_back(std::move(item));
    }
    setItems(std::move(cells));
}

std::optional<QString> NewProducts::coverPath(const MediaItem &item) const
{
    return existingMedia(QStringLiteral("-2_") + jsonText(item.id), item.url1000);
}

MediaTileLook NewProducts::tileLook(Band band) const
{
    MediaTileLook look = baseLook(band, width());
    look.coverAspect = 470.0 / 231.0;
    look.titleWeight = 800;
    look.titleSize = band == Band::wide ? 25 : 20;
    look.spaceBelowTitle = band == Band::wide ? 38 : 30;
    return look;
}

RouteTarget NewProducts::detailTarget(const Json &id) const
{
    // The viewer reads its details from a separate file and gets the id in its text form.
    return ScreenTargets::picLook(viewerId(id), QStringLiteral("-2imagesDetails.dat"));
}
