/*
 * Sets up the shared media page for the brand introduction. The spec names the data file, its
 * record filter, the menu entry and the tap's log labels. The overrides build tiles from the
 * records, set their look and open the photo viewer on the tapped item.
 */
#include "features/media/about_us.h"

#include "commons/ui/screen_targets.h"
#include "data/catalogue_record_check.h"

namespace {

MediaPageSpec aboutUsSpec()
{
    MediaPageSpec spec;
    spec.typeName = QStringLiteral("AboutUs");
    spec.dataFile = QStringLiteral("-1images.dat");
    spec.dataFilter = &CatalogueRecordCheck::fileFilter<CatalogueRecordCheck::Kind::entryListFile>;
    spec.menuEntry = 1;
    spec.columns = 4;
    spec.clickAction = QStringLiteral("查看品牌介绍");
    spec.clickTargetType = QStringLiteral("work");
    spec.clickPageLabel = QStringLiteral("品牌介绍");
    return spec;
}

} // namespace

AboutUs::AboutUs(QWidget *parent)
    : MediaPageFrame(aboutUsSpec(), parent)
{
    initState();
}

void AboutUs::_handleDatas(const Json &items)
{
    if (!items.is_array())
        return;
    // The whole array is kept before the loop, so records without a cover stay in the page's data
    // even though they get no tile.
    keepData(items);
    MediaCells cells;
    for (const Json &record : items) {
        if (!record.is_object())
            continue;
        MediaItem item = itemOf(record);
        // A record whose cover file is not found gets no tile.
        if (coverPath(item))
            cells.emplace_back(std::move(item));
    }
    setItems(std::move(cells));
}

std::optional<QString> AboutUs::coverPath(const MediaItem &item) const
{
    // The file name is "-1_" followed by the item id's text, with url1000 given to existingMedia
    // along with it.
    return existingMedia(QStringLiteral("-1_") + jsonText(item.id), item.url1000);
}

MediaTileLook AboutUs::tileLook(Band band) const
{
    MediaTileLook look = baseLook(band, width());
    look.coverAspect = 227.0 / 340.0;
    look.titleWeight = 800;
    const bool wide = band == Band::wide;
    look.titleBarHeight = wide ? 72 : 68;
    look.titleSize = wide ? 22 : 20;
    return look;
}

RouteTarget AboutUs::detailTarget(const Json &id) const
{
    return ScreenTargets::picLook(viewerId(id), QStringLiteral("-1imagesDetails.dat"));
}
