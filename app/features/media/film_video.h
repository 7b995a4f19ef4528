#pragma once

#include "features/media/media_page_frame.h"

// The short films, store by store: a tab per store that has films, four covers a row, a tap
// opening the film player. The store selected at the tap is selected again, once, when the page
// comes back from the player.
class FilmVideo final : public MediaPageFrame
{
    Q_OBJECT
public:
    explicit FilmVideo(QWidget *parent = nullptr);

    // What "-4images.dat" must hold to be used: stores, each with its films under "mvs" (or none),
    // the records the record check refuses taken out. The film player reads the same file and
    // takes the same copy of it as this page.
    static bool isFilmData(Json &stores);

    const Json &stores() const { return data(); }

protected:
    void _handleDatas(const Json &stores) override;
    MediaTileLook tileLook(Band band) const override;
    std::optional<QString> coverPath(const MediaItem &item) const override;
    RouteTarget detailTarget(const Json &id) const override;
    void beforeDetail() override;

private:
    void _changeTab(const Json &storeid) override;
};
