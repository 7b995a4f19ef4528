/*
 * Sets up the media page for short films grouped by store. "-4images.dat" is filtered by
 * isFilmData, each store with films gets a tab, and choosing a tab fills the grid with that
 * store's films. The chosen store outlives a visit to the player in commonDatas: beforeDetail
 * writes it, and the next _handleDatas selects it once and then resets it to -1.
 */
#include "features/media/film_video.h"

#include "commons/json_list_field.h"
#include "provider/common_datas.h"
#include "commons/ui/screen_targets.h"
#include "data/catalogue_record_check.h"
#include "sync/media_naming.h"


namespace {

MediaPageSpec filmSpec()
{
    MediaPageSpec spec;
    spec.typeName = QStringLiteral("FilmVideo");
    spec.dataFile = QStringLiteral("-4images.dat");
    spec.menuEntry = 5;
    spec.columns = 4;
    spec.hasTabs = true;
    spec.busEvent = QStringLiteral("films");
    spec.dataFilter = &FilmVideo::isFilmData;
    spec.clickAction = QStringLiteral("查看微电影");
    spec.clickTargetType = QStringLiteral("work");
    spec.clickPageLabel = QStringLiteral("微电影");
    return spec;
}

} // namespace

bool FilmVideo::isFilmData(Json &stores)
{
    return CatalogueRecordCheck::keepFileRecords(CatalogueRecordCheck::Kind::filmFile, stores);
}

FilmVideo::FilmVideo(QWidget *parent)
    : MediaPageFrame(filmSpec(), parent)
{
    initState();
}

void FilmVideo::_handleDatas(const Json &stores)
{
    if (!stores.is_array())
        return;
    keepData(stores);
    std::vector<MediaStoreTabBar::Tab> tabs;
    for (const Json &store : stores) {
        // Only stores whose "mvs" list is not empty get a tab.
        if (!jsonListField(store, "mvs").empty())
            tabs.push_back(tabOf(store));
    }
    setTabs(tabs);
    if (tabs.empty()) {
        setItems({});
        return;
    }
    commonDatas &d = commonDatas::instance();
    // -1 means no store was saved, so the first tab is shown. Otherwise the saved store is shown
    // and the mark reset, so later loads start from the first tab. A saved store that is no longer
    // in the data leaves the grid empty.
    if (d.storeid() == Json(-1)) {
        _changeTab(tabs.front().storeid);
        return;
    }
    const Json saved = d.storeid();
    _changeTab(saved);
    d.changeStoreid(-1);
}

void FilmVideo::_changeTab(const Json &storeid)
{
    MediaCells cells;
    for (const Json &store : data()) {
        // Only the first store with a matching storeid is used, through the break below.
        if (!store.is_object() || store.value("storeid", Json()) != storeid)
            continue;
        for (const Json &film : jsonListField(store, "mvs")) {
            // A film whose url1000 is "failed" gets no tile.
            if (!film.is_object() || jsonString(film, "url1000") == QLatin1String("failed"))
                continue;
            cells.emplace_back(itemOf(film));
        }
        break;
    }
    setSelectedStoreId(storeid);
    setItems(std::move(cells));
}

std::optional<QString> FilmVideo::coverPath(const MediaItem &item) const
{
    // A cover in neither folder is an empty box: nothing to decode.
    return MediaNaming::filmFile(shopDir(), jsonText(item.id), item.url1000);
}

MediaTileLook FilmVideo::tileLook(Band band) const
{
    MediaTileLook look = baseLook(band, width());
    look.coverAspect = 230.0 / 154.0;
    look.titleWeight = 700;
    look.wrapTitle = true;
    look.titleSize = band == Band::wide ? 26 : band == Band::middle ? 20 : 18;
    look.spaceBelowTitle = band == Band::wide ? 34 : band == Band::middle ? 30 : 28;
    return look;
}

RouteTarget FilmVideo::detailTarget(const Json &id) const { return ScreenTargets::winVideo(id); }

void FilmVideo::beforeDetail() { commonDatas::instance().changeStoreid(selectedStoreId()); }
