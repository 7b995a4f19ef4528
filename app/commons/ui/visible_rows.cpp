#include "commons/ui/visible_rows.h"

#include <algorithm>
#include <cmath>

VisibleRows::Range VisibleRows::of(int offset, int viewportHeight, double pitch, int count, int margin)
{
    if (count <= 0 || pitch <= 0)
        return {};
    const double height = std::max(0, viewportHeight);
    const double last = std::max(0.0, count * pitch - height);
    const double top = std::clamp(double(offset), 0.0, last);
    const int first = std::max(0, int(std::floor(top / pitch)) - margin);
    const int end = std::min(count, int(std::ceil((top + height) / pitch)) + margin);
    return {first, std::max(first, end)};
}

int VisibleRows::capacity(int viewportHeight, double pitch, int margin)
{
    if (pitch <= 0)
        return 0;
    // A view that starts inside a row shows parts of one more row than its height holds.
    return int(std::ceil(std::max(0, viewportHeight) / pitch)) + 1 + 2 * margin;
}
