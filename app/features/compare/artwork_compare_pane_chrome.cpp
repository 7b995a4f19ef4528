/*
 * Builds the three overlays of a compare pane and keeps them in step with the pane's state. The
 * top bar has a plain-text title and three white-filled mode buttons, which are centred by a small
 * resize filter. The film band is a scroll strip of fixed boxes whose content the pane supplies.
 * The side cluster forwards step and zoom taps to the pane's callbacks. The builders return new
 * widgets. The update functions only restyle what changed, finding buttons and boxes by object
 * name, so those names must stay in sync between builder and updater.
 */
#include "features/compare/artwork_compare_pane_chrome.h"

#include "widgets/pic_look_hover_chrome.h"
#include "widgets/pic_look_side_nav_cluster.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>

namespace {

constexpr int kModeWidth = 78;
constexpr int kModeHeight = 27;
const char *const kAssetProperty = "compareModeAsset";

// The asset's shape in white, fitted into the button's box without stretching.
QIcon whiteIcon(const QString &asset, double dpr)
{
    // An invalid asset still yields a transparent icon of the full size, so the button keeps its
    // shape.
    QSvgRenderer renderer(asset);
    // The image is allocated in device pixels but tagged with the ratio, so the painting below
    // works in the 78 x 27 logical box. At a ratio of 2 that is 156 x 54 pixels.
    QImage image(QSize(kModeWidth, kModeHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QSizeF shape = renderer.defaultSize();
        if (shape.isEmpty())
            shape = QSizeF(kModeWidth, kModeHeight);
        // Contain fit: a 100 x 50 asset becomes 54 x 27, which the next line centres at x = 12, y
        // = 0.
        shape.scale(kModeWidth, kModeHeight, Qt::KeepAspectRatio);
        const QRectF box((kModeWidth - shape.width()) / 2, (kModeHeight - shape.height()) / 2, shape.width(),
                         shape.height());
        QPainter painter(&image);
        renderer.render(&painter, box);
        // SourceIn keeps only the alpha of what the asset drew and replaces its colour with white,
        // so any source colour comes out as a white silhouette.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, kModeWidth, kModeHeight), Qt::white);
    }
    return QIcon(QPixmap::fromImage(image));
}

QString bigAsset(bool wallMode)
{
    // The images invert with the mode: in wall mode the big button shows its unselected art and
    // the wall button its selected art, so the active mode reads as selected.
    return wallMode ? QStringLiteral(":/images/big_unsel.svg") : QStringLiteral(":/images/big_sel.svg");
}

QString wallAsset(bool wallMode)
{
    return wallMode ? QStringLiteral(":/images/more_sel.svg") : QStringLiteral(":/images/more_unsel.svg");
}

} // namespace

QPushButton *ArtworkComparePaneChrome::modeButton(const QString &asset, const QString &accessibleName,
                                                  std::function<void()> onTap, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setAccessibleName(accessibleName);
    button->setFixedSize(kModeWidth, kModeHeight);
    button->setIconSize(QSize(kModeWidth, kModeHeight));
    button->setFlat(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    // The callback is moved into the lambda, and an empty one is ignored rather than called.
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    setModeAsset(button, asset);
    return button;
}

void ArtworkComparePaneChrome::setModeAsset(QPushButton *button, const QString &asset)
{
    // The asset path is cached as a property, so setting the same asset again skips the SVG
    // render. The icon keeps the device pixel ratio it had when it was rendered.
    if (button->property(kAssetProperty).toString() == asset)
        return;
    button->setProperty(kAssetProperty, asset);
    button->setIcon(whiteIcon(asset, button->devicePixelRatioF()));
}

PicLookHoverChrome *ArtworkComparePaneChrome::topBar(std::function<void()> onAddList, std::function<void(bool)> onHover,
                                                     std::function<void()> onBigView, std::function<void()> onWall,
                                                     bool wallMode, const QString &title, bool topBarVisible,
                                                     QWidget *parent)
{
    auto *content = new QWidget;
    content->setFixedHeight(kTopBarHeight);
    auto *titleLabel = new QLabel(content);
    titleLabel->setObjectName(QStringLiteral("comparePaneTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont font = titleLabel->font();
    font.setPointSizeF(14);
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    titleLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    titleLabel->setMaximumWidth(140);
    // The title is elided to 140 pixels, and the accessible name below keeps the full text.
    titleLabel->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, 140));
    titleLabel->setToolTip(QString());
    titleLabel->setAccessibleName(title);
    titleLabel->move(12, 0);
    titleLabel->setFixedHeight(kTopBarHeight);
    // The label is sized to the elided text plus two pixels, capped at 140, so it never reaches
    // further across the bar than its text.
    titleLabel->setFixedWidth(std::min(140, QFontMetrics(font).horizontalAdvance(titleLabel->text()) + 2));

    auto *group = new QFrame(content);
    group->setObjectName(QStringLiteral("comparePaneModes"));
    group->setStyleSheet(QStringLiteral("#comparePaneModes { background: rgba(0, 0, 0, 140); border-radius: 8px; }"));
    auto *row = new QHBoxLayout(group);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    QPushButton *big = modeButton(bigAsset(wallMode), QStringLiteral("大图"), std::move(onBigView), group);
    big->setObjectName(QStringLiteral("compareBigButton"));
    QPushButton *wall = modeButton(wallAsset(wallMode), QStringLiteral("缩略图"), std::move(onWall), group);
    wall->setObjectName(QStringLiteral("compareWallButton"));
    QPushButton *add =
        modeButton(QStringLiteral(":/images/addlist.svg"), QStringLiteral("加入清单"), std::move(onAddList), group);
    add->setObjectName(QStringLiteral("compareAddListButton"));
    row->addWidget(big);
    row->addWidget(wall);
    row->addWidget(add);
    // The group is frozen at its natural size, so the centring filter moves it but never resizes
    // it.
    group->setFixedSize(group->sizeHint());

    // The group stays centred in the bar whatever its width.
    struct Centre : QObject
    {
        QWidget *group;
        explicit Centre(QWidget *g, QObject *owner) : QObject(owner), group(g) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Resize) {
                auto *box = static_cast<QWidget *>(watched);
                // For a 400-wide bar and a 278-wide group, the group lands at x = 61. Returning
                // false lets the resize carry on as usual.
                group->move((box->width() - group->width()) / 2, (box->height() - group->height()) / 2);
            }
            return false;
        }
    };
    // The filter is parented to content, so it is deleted together with the bar content.
    content->installEventFilter(new Centre(group, content));

    // In wall mode the bar is requested shown whatever topBarVisible says, and updateTopBar keeps
    // that same rule.
    auto *bar = new PicLookHoverChrome(wallMode || topBarVisible, PicLookChromeEdge::top, std::move(onHover), content,
                                       false, parent);
    bar->setObjectName(QStringLiteral("comparePaneTopBar"));
    return bar;
}

void ArtworkComparePaneChrome::updateTopBar(PicLookHoverChrome *bar, bool wallMode, bool topBarVisible)
{
    if (auto *big = bar->findChild<QPushButton *>(QStringLiteral("compareBigButton")))
        setModeAsset(big, bigAsset(wallMode));
    if (auto *wall = bar->findChild<QPushButton *>(QStringLiteral("compareWallButton")))
        setModeAsset(wall, wallAsset(wallMode));
    bar->setShown(wallMode || topBarVisible);
}

PicLookHoverChrome *ArtworkComparePaneChrome::bottomBar(int count, int index,
                                                        const std::function<QWidget *(int)> &itemBuilder,
                                                        std::function<void(bool)> onHover, bool bottomBarVisible,
                                                        QWidget *parent)
{
    auto *content = new QWidget;
    content->setFixedHeight(kFilmBandHeight);
    auto *band = new QHBoxLayout(content);
    band->setContentsMargins(10, 18, 10, 18);
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("compareFilmStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each photo takes a 64-pixel box between 6-pixel spacings, a pitch of 76, so five photos make
    // a 380-pixel strip.
    for (int i = 0; i < count; ++i) {
        auto *box = new QFrame(strip);
        box->setObjectName(QStringLiteral("compareFilmBox_%1").arg(i));
        box->setFixedSize(kFilmBox, kFilmBox);
        auto *inside = new QHBoxLayout(box);
        inside->setContentsMargins(0, 0, 0, 0);
        if (QWidget *item = itemBuilder ? itemBuilder(i) : nullptr)
            inside->addWidget(item);
        row->addSpacing(6);
        row->addWidget(box);
        row->addSpacing(6);
    }
    // Fixing the strip at its natural width keeps the scroll area from squeezing the boxes to fit.
    strip->setFixedSize(strip->sizeHint());
    scroll->setWidget(strip);
    band->addWidget(scroll);
    auto *bar = new PicLookHoverChrome(bottomBarVisible, PicLookChromeEdge::bottom, std::move(onHover), content, true,
                                       parent);
    bar->setObjectName(QStringLiteral("comparePaneFilmBand"));
    // This styles every box once and marks the starting photo, so new bars and updated bars share
    // one path.
    updateBottomBar(bar, index, bottomBarVisible);
    return bar;
}

void ArtworkComparePaneChrome::updateBottomBar(PicLookHoverChrome *bar, int index, bool bottomBarVisible)
{
    const QString current = QStringLiteral("compareFilmBox_%1").arg(index);
    const auto boxes = bar->findChildren<QFrame *>();
    for (QFrame *box : boxes) {
        if (!box->objectName().startsWith(QLatin1String("compareFilmBox_")))
            continue;
        const bool selected = box->objectName() == current;
        // The styled flag forces the first pass to style unselected boxes too, because an unset
        // selected property already reads as false. Later passes touch only boxes whose state
        // changed.
        if (box->property("selected").toBool() == selected && box->property("styled").toBool())
            continue;
        box->setProperty("selected", selected);
        box->setProperty("styled", true);
        // The selector names this box only, so the border does not cascade to frames inside it.
        box->setStyleSheet(selected ? QStringLiteral("QFrame#%1 { border: 1px solid white; }").arg(box->objectName())
                                    : QString());
        // The 1-pixel margin pulls the content inside the white border.
        box->setContentsMargins(selected ? QMargins(1, 1, 1, 1) : QMargins());
    }
    bar->setShown(bottomBarVisible);
}

PicLookSideNavCluster *ArtworkComparePaneChrome::zoomControls(int index, int count, std::function<void(int)> goRelative,
                                                              std::function<void(bool)> zoomByButton, QWidget *parent)
{
    // Each tap gets its own closure with a fixed delta or direction. The callbacks are copied in,
    // so they must stay valid for as long as the cluster lives.
    auto step = [goRelative](int delta) { return [goRelative, delta] { goRelative(delta); }; };
    auto zoom = [zoomByButton](bool in) { return [zoomByButton, in] { zoomByButton(in); }; };
    // The cluster is given a one-based position; -1 and +1 step backwards and forwards, and true
    // and false zoom in and out.
    auto *cluster = new PicLookSideNavCluster(index + 1, count, step(-1), step(1), zoom(true), zoom(false), parent);
    cluster->setObjectName(QStringLiteral("comparePaneZoomControls"));
    return cluster;
}
