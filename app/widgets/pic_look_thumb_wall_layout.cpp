/*
 * Pure computation of justified rows. layout cuts the items into chunks of perRow and subtracts
 * the margins and gaps from the width. layoutRow gives each chunk one height, taken from the sum
 * of its aspects. aspectOf reads each item's width and height through positive and falls back to
 * 1000 for each.
 */
#include "widgets/pic_look_thumb_wall_layout.h"

#include <cmath>

std::optional<double> PicLookThumbWallLayout::positive(const Json &value)
{
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = fromStd(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // This rejects NaN, infinities, zero and negative values, including texts such as "0" or "-5".
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    return number;
}

double PicLookThumbWallLayout::aspectOf(const Json &item)
{
    double w = 1000;
    double h = 1000;
    if (item.is_object()) {
        if (const auto it = item.find("width"); it != item.end())
            w = positive(*it).value_or(1000);
        if (const auto it = item.find("height"); it != item.end())
            h = positive(*it).value_or(1000);
    }
    // {width: 1600, height: "800"} gives 2; with no height, 1600 / 1000 gives 1.6.
    return w / h;
}

PicLookThumbRow PicLookThumbWallLayout::layoutRow(const QList<Json> &items, int perRow, double available)
{
    QList<double> aspects;
    double sum = 0;
    for (const Json &item : items) {
        aspects.append(aspectOf(item));
        sum += aspects.last();
    }
    if (items.isEmpty() || !(sum > 0))
        return {};
    const qsizetype n = items.size();
    const bool full = n >= perRow;
    // A full row takes h = available / sum, so its widths add up to available. A short row is
    // sized as if it were padded with perRow − n phantom cells of the average aspect. With perRow
    // 3, available 600 and aspects 1 and 2: 600 / (3 + 1.5) ≈ 133.3, giving widths 133.3 and
    // 266.7.
    const double h = full ? available / sum : available / (sum + (perRow - n) * (sum / n));
    PicLookThumbRow row;
    double used = 0;
    for (qsizetype i = 0; i < n; ++i) {
        double width = aspects[i] * h;
        // The last cell of a full row takes whatever width remains, so rounding never leaves the
        // row short of or past the edge.
        if (full && i == n - 1)
            width = std::max(available - used, 1.0);
        used += width;
        row.cells.append({items[i], width, h});
    }
    return row;
}

QList<PicLookThumbRow> PicLookThumbWallLayout::layout(int perRow, const Json &items, double maxWidth)
{
    if (!items.is_array() || items.empty() || !(maxWidth > 0))
        return {};
    const int per = std::max(1, perRow);
    // Both side margins and the perRow − 1 gaps come off the width, each step floored at 1.
    // Example: maxWidth 1000 and perRow 4 leave 1000 − 40 − 18 = 942.
    double available = std::max(maxWidth - 2 * kSideMargin, 1.0);
    available = std::max(available - (per - 1) * kGap, 1.0);
    QList<PicLookThumbRow> rows;
    const size_t count = items.size();
    for (size_t start = 0; start < count; start += size_t(per)) {
        QList<Json> chunk;
        for (size_t i = start; i < std::min(start + size_t(per), count); ++i)
            chunk.append(items[i]);
        rows.append(layoutRow(chunk, per, available));
    }
    return rows;
}
