#pragma once

// Which rows of an evenly spaced list a viewport shows, plus a margin of rows on each side, so a
// long list makes widgets only for those and hands them on to other rows as it scrolls.
class VisibleRows final
{
public:
    VisibleRows() = delete;

    // Rows kept made beyond each edge of the view, so a short scroll shows rows already laid out.
    static constexpr int kMargin = 2;

    // Rows [first, end).
    struct Range
    {
        int first = 0;
        int end = 0;
        int size() const { return end - first; }
        bool operator==(const Range &other) const = default;
    };

    // The rows a view of viewportHeight at offset shows, each row pitch apart. An offset past the
    // end (the list just became shorter and the scroll bar has not caught up) counts as the end.
    static Range of(int offset, int viewportHeight, double pitch, int count, int margin = kMargin);
    // The most rows of() ever gives for such a view, whatever the offset.
    static int capacity(int viewportHeight, double pitch, int margin = kMargin);
};
