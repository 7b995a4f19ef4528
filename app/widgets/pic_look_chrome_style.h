#pragma once

#include <QColor>
#include <QSize>

class QWidget;

// Shared measures of the chrome that floats over photos and video. "Screen size" is the media
// size of a widget's context: its window, or the box a compare pane declares for its content.
class PicLookChromeStyle final
{
public:
    PicLookChromeStyle() = delete;

    // The translucent dark fill of every chrome disc and pill.
    static QColor chromeFill() { return QColor::fromRgba(0x66333333); }
    static constexpr double blurSigma = 22;

    // The media size of context: the nearest box declared by an ancestor (or context itself),
    // else its window's size.
    static QSize screenSize(const QWidget *context);
    // Declares box's own size as the media size of everything inside it (a compare pane).
    static void declareMediaBox(QWidget *box, bool declared = true);

    // How far above the bottom edge the side controls and the playback bar sit.
    static double sideControlsBottom(const QWidget *context);
    // The right inset of the local video page's playback bar.
    static double playbackBarRightInset(const QWidget *context);
};
