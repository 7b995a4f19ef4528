#pragma once

#include "features/media/media_page_frame.h"

// The brand introduction: four upright covers a row, each over a title bar, a tap opening the
// photo viewer on the item. The page shows the file as it was when it opened.
class AboutUs final : public MediaPageFrame
{
    Q_OBJECT
public:
    explicit AboutUs(QWidget *parent = nullptr);

protected:
    void _handleDatas(const Json &items) override;
    MediaTileLook tileLook(Band band) const override;
    std::optional<QString> coverPath(const MediaItem &item) const override;
    RouteTarget detailTarget(const Json &id) const override;
};
