#pragma once

#include "features/media/media_page_frame.h"

// The new products: two wide covers a row, a tap opening the photo viewer on the product. The
// page shows the file as it was when it opened.
class NewProducts final : public MediaPageFrame
{
    Q_OBJECT
public:
    explicit NewProducts(QWidget *parent = nullptr);

protected:
    void _handleDatas(const Json &products) override;
    MediaTileLook tileLook(Band band) const override;
    std::optional<QString> coverPath(const MediaItem &item) const override;
    RouteTarget detailTarget(const Json &id) const override;
};
