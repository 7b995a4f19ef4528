#pragma once

// The spacing of the list grids.
class QingListGridStyle final
{
public:
    QingListGridStyle() = delete;
    // Below each row.
    static constexpr int rowMargin() { return 30; }
    // Above each card.
    static constexpr int cardMargin() { return 8; }
};
