#pragma once

#include "commons/json_util.h"

#include <QList>
#include <optional>

// One cell of the justified thumbnail wall: the caller's item, unchanged, and its size.
struct PicLookThumbCell
{
    Json item;
    double width = 0;
    double height = 0;
};

// One row of cells, left to right; every cell of a row has the same height.
struct PicLookThumbRow
{
    QList<PicLookThumbCell> cells;
};

// Justified rows: every full row holds perRow photos at one height that fills the width exactly;
// a short last row keeps the height a full row of its average aspect would have.
class PicLookThumbWallLayout final
{
public:
    PicLookThumbWallLayout() = delete;

    static constexpr double kSideMargin = 20;
    static constexpr double kGap = 6;
    static constexpr double kRowGap = 6;
    static constexpr double kBottom = 20;

    static QList<PicLookThumbRow> layout(int perRow, const Json &items, double maxWidth);
    static PicLookThumbRow layoutRow(const QList<Json> &items, int perRow, double available);
    // "width" / "height" of a map (1000 each when missing or not positive).
    static double aspectOf(const Json &item);
    // A positive number, or a text that reads as one; nullopt otherwise.
    static std::optional<double> positive(const Json &value);
};
