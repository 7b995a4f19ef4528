#pragma once

#include "features/media/media_page_frame.h"

// The price list: "全部" and a tab per store, three package covers a row, a tap opening the
// photo viewer on the package. Every load and every "taocan" payload returns to "全部".
class Price final : public MediaPageFrame
{
    Q_OBJECT
public:
    static inline const QString kAllName = QStringLiteral("全部");

    explicit Price(QWidget *parent = nullptr);

    const Json &stores() const { return data(); }

protected:
    void _handleDatas(const Json &stores) override;
    MediaTileLook tileLook(Band band) const override;
    MediaStoreTabBar::Look tabLook(Band band) const override;
    std::optional<QString> coverPath(const MediaItem &item) const override;
    RouteTarget detailTarget(const Json &id) const override;

private:
    void _changeTab(const Json &storeid) override;
};
