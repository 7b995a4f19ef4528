#pragma once

#include "features/lists/qing_list_screen.h"
#include "features/works/art_work_layout_settings.h"

#include <QFont>
#include <optional>

// A list screen's own steps: a layout applied, the card title font, the current item.
class QingListScreenTestPeer
{
public:
    static void applyLayoutSettings(QingListScreen &screen, const ArtWorkLayoutSettings &settings) { screen._applyLayoutSettings(settings); }
    static QFont cardTitleFont(const QingListScreen &screen) { return screen._cardTitleFont(); }
    static void changeId(QingListScreen &screen, const std::optional<QString> &id) { screen._changeId(id); }
};
