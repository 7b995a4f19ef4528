#pragma once

#include <QString>
#include <functional>

class PicLookHoverChrome;
class PicLookSideNavCluster;
class QPushButton;
class QWidget;

// The three overlays of a compare pane, built from values and callbacks the pane passes: the
// top bar with the title and the three mode buttons, the film strip and the side zoom controls.
// The pane keeps the widgets and brings them up to date with the update functions.
class ArtworkComparePaneChrome final
{
public:
    ArtworkComparePaneChrome() = delete;

    static constexpr int kTopBarHeight = 64;
    static constexpr int kTopBarOffset = 8;
    static constexpr int kFilmBandHeight = 108;
    static constexpr int kFilmBox = 64;

    static PicLookHoverChrome *topBar(std::function<void()> onAddList, std::function<void(bool)> onHover,
                                      std::function<void()> onBigView, std::function<void()> onWall, bool wallMode,
                                      const QString &title, bool topBarVisible, QWidget *parent);
    static void updateTopBar(PicLookHoverChrome *bar, bool wallMode, bool topBarVisible);

    // itemBuilder makes the content of photo i's box (the pane decides what a tap does).
    static PicLookHoverChrome *bottomBar(int count, int index, const std::function<QWidget *(int)> &itemBuilder,
                                         std::function<void(bool)> onHover, bool bottomBarVisible, QWidget *parent);
    static void updateBottomBar(PicLookHoverChrome *bar, int index, bool bottomBarVisible);

    static PicLookSideNavCluster *zoomControls(int index, int count, std::function<void(int)> goRelative,
                                               std::function<void(bool)> zoomByButton, QWidget *parent);

    // One mode button: the vector asset filled white, 78 x 27, contain fit, pointing hand.
    static QPushButton *modeButton(const QString &asset, const QString &accessibleName, std::function<void()> onTap,
                                   QWidget *parent);
    static void setModeAsset(QPushButton *button, const QString &asset);
};
