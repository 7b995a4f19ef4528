#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The two text styles of the download center and its pages; the font follows the font type
// ("1": the platform font, anything else the application's display font).
class DownloadCenterStyle final
{
public:
    DownloadCenterStyle() = delete;

    struct TextStyle
    {
        QFont font;
        QColor color;
    };
    // White, weight 600.
    static TextStyle titleStyle(const QString &fontType, int size);
    static TextStyle bodyStyle(const QString &fontType, int size = 14, QFont::Weight weight = QFont::Normal,
                               QColor color = QColor(0xFFE8E8E8u));

    // Colours set through palettes rather than style sheets: a style sheet anywhere above a
    // widget sends its construction, layout and every paint through the style-sheet engine.
    static void setTextColour(QWidget *widget, const QColor &colour);
    // The widget fills its box (and its children inherit the colour as their window and base).
    static void fillBackground(QWidget *widget, const QColor &colour);
    // Over an ancestor that already fills with the colour: the children inherit it, nothing fills.
    static void inheritBackground(QWidget *widget, const QColor &colour);
};
