#pragma once

#include "commons/json_util.h"
#include "features/viewer/pic_look_zoom_quality.h"
#include "features/viewer/pic_look_image_tiers.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class FunctionMenuScaffold;
class PicLookBackdrop;
class PicLookChromeIconButton;
class PicLookCrossFade;
class PicLookHoverChrome;
class PicLookKeys;
class PicLookSideNavCluster;
class PicLookTapBox;
class PicLookThumbStrip;
class PicLookThumbWall;
class PicLookTopBarIcon;
class PicLookTransformController;
class PicLookZoomableView;
class QLabel;
struct RouteTarget;

// The full-screen photo viewer of one catalogue entry: a work, a brand-introduction entry, a
// new product or a package, named by its id and the data file that lists its photos. The
// viewer is its own state: it reads the entry's photos, shows the large photo of the current
// one (screen-sized, or its full-quality file while zoomed in), pre-loads one neighbour, keeps
// only a window of three large photos decoded and narrows the image cache while it is open.
// On screen: the large photo (or the work's video, or the thumbnail wall) under hover bands, the
// fixed back and menu buttons, the side controls, app-wide Left/Right/Backspace, the list
// actions of a work and the way back to the screen it was opened from.
class PicLook final : public QWidget
{
    Q_OBJECT
public:
    // id is compared with the stored ids by its text, so 12 finds "12".
    PicLook(QString id, QString dataFile, QWidget *parent = nullptr);
    PicLook(qint64 id, QString dataFile, QWidget *parent = nullptr);
    ~PicLook() override;

    // Microseconds of a monotonic clock; tests set their own before the viewer is made.
    using Clock = std::function<qint64()>;
    static void setClockForTests(Clock clock);

    const QString &id() const { return _id; }
    const QString &dataFile() const { return _dataFile; }
    int viewMode() const { return _viewMode; }
    int currentIndex() const { return _currentIndex; }
    const QList<Json> &photos() const { return _photos; }
    const QList<Json> &wallItems() const { return _wallItems; }
    bool loadingFirst() const { return _loadingFirst; }
    const QString &title() const { return _title; }
    const QString &displayMode() const { return _displayMode; }
    const QString &imageSize() const { return _imageSize; }
    bool zoomQuality() const { return _zoomQuality; }
    const QString &shopDir() const { return _shopDir; }
    bool started() const { return _started; }
    PicLookTransformController *transformController() const { return _transformController; }
    PicLookZoomableView *zoomView() const { return _zoomView; }
    QTimer *switchBackTimer() { return &_switchBackTimer; }
    // The file whose decode the large photo shows now; none while nothing is shown.
    std::optional<ImageSource> shownSource() const { return _shownSource; }
    // The cross-fade key of the large photo: index, zoom quality, display mode, image size.
    QString bigImageKey() const;
    // What stepping to photo i decodes and shows; none without its large file.
    std::optional<ImageSource> navigationSource(int i) const;
    bool topBarShown() const { return _topBarShown; }
    bool stripShown() const { return _stripShown; }
    bool menuOpen() const { return _menuOpen; }
    int dimensionWarnCount() const { return _dimensionWarnCount; }
    bool wallPrepared() const { return _wallPrepared; }
    // Set once the viewer has started to leave; later back or list requests are ignored.
    bool leaving() const { return _leaving; }
    FunctionMenuScaffold *scaffold() const { return _scaffold; }
    PicLookCrossFade *crossFade() const { return _fade; }
    PicLookThumbStrip *thumbStrip() const { return _strip; }
    PicLookThumbWall *thumbWall() const { return _wall; }
    PicLookHoverChrome *topBar() const { return _topBar; }
    PicLookHoverChrome *bottomBar() const { return _bottomBar; }
    QWidget *videoView() const { return _video; }
    PicLookBackdrop *backdrop() const { return _backdrop; }

Q_SIGNALS:
    // After every state change that is drawn.
    void rebuilt();
    // The start has run to its end (photos shown, or nothing to show).
    void startFinished();
    // A neighbour pre-load has finished (for the index given).
    void precached(int index);
    // The thumbnail sRGB pass has finished; converted names the files it changed.
    void thumbsChecked(const QStringList &converted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PicLookTestPeer;

    // Navigation: the latest request wins, quick presses count on from the pending target.
    void _nextImage();
    void _prevImage();
    QCoro::Task<> _goToIndex(int target);
    // The zoom buttons and the wheel turned forward.
    void _switchToOriginalForCurrentZoom();
    void _zoomByButton(bool zoomIn);
    QPointF _viewerCenter() const;
    void _scrollToItem(int i);

    // Chrome, panel, list actions and leaving.
    void _changeIpadTopBottom();
    void _changeMenuShowRight(bool show);
    void _openDisplaySettings();
    void _saveZuopin();
    void _zuopinList();
    void _goBack();

    // Wall mode.
    QCoro::Task<> _ensurePicWallPrepared();
    void _goPic(const Json &ordern);

    // Entry loading.
    QCoro::Task<> _getDataFirst();
    QCoro::Task<> _handleDatas(Json data);
    QCoro::Task<> _trackDetailOpened(Json data);
    QCoro::Task<QString> _titleFromWorksIndex();
    void _safeSetState(const std::function<void()> &change);
    void build();
    void applyDisplaySettings();

    // Screen layers.
    void makeLayers();
    void layOutLayers();
    void _getBigPic();
    void syncVideo(const std::optional<QString> &path);
    // Renders the backdrop a frame later, so a new photo is painted before its blur is made.
    void publishBackdrop();
    void renderBackdrop();
    void _getPicWall();
    void _getTopBar();
    QWidget *makeTopBarContent(bool listIcons);
    void _getBottomBar();
    void _getBottomBtn();
    void onStripTap(int index);
    // A press on a strip thumbnail: its photo starts decoding before the release selects it.
    void onStripPress(int index);
    void setViewMode(int mode);
    bool _isTopRoute() const;
    void replaceWith(const RouteTarget &target, const QVariantMap &arguments = {});
    // The way back to the screen the viewer was opened from.
    void returnTo(const RouteTarget &target);

    // Wall mode.
    QCoro::Task<> _dealImage(std::optional<Json> data);
    void _logPicWallDimensionFallback(const Json &item);
    QWidget *_getPicSmallWal(const Json &item, double width, double height);

    // Image tiers.
    std::optional<QString> _bigImageFilePath(int i) const;
    ImageSource _displayImageProvider(const QString &file, int i, bool zoomQuality) const;
    ImageSource _bigImageProviderNow(const QString &file) const;
    QSize _bigImageDecodeCapPx() const;
    bool _useFullscreenImageSize() const;

    // Zoom quality.
    qint64 now() const;
    void _handleZoomMatrixChange();
    void applyQualityEffect(PicLookZoomQuality::Effect effect, bool rebuild);
    void syncSwitchBackTimer();
    void onSwitchBackTimer();
    void _resetZoomQualityMode();
    void _evictCurrentOriginalImage(int index);

    // Pre-loading and sRGB.
    void _schedulePrecacheNeighbors();
    QCoro::Task<> _precacheNeighbors();
    QCoro::Task<> _precacheImagePath(std::optional<QString> path, int i);
    QCoro::Task<> _ensureDetailThumbsSrgb(QList<Json> extraItems);

    // Cache window and limits.
    void _evictFarImagesKeepWindow();
    void _evictBigImagePath(const std::optional<QString> &path);
    void _evictBigImageCaches();
    void _applyImageCacheLimit();
    void _restoreImageCacheLimit();

    const QString _id;
    const QString _dataFile;
    QPointer<PicLook> _self;

    int _viewMode = 0;
    qint64 _imageType = 0;
    int _currentIndex = -1;
    QList<Json> _photos;
    QList<Json> _wallItems;
    QString _shopDir;
    QString _listMode;
    bool _loadingFirst = false;
    std::optional<Json> _rawData;
    bool _wallPrepared = false;
    bool _wallPreparing = false;
    QString _displayMode = QStringLiteral("smart");
    QString _imageSize = QStringLiteral("original");
    double _devicePixelRatio = 1.0;
    bool _zoomQuality = false;
    PicLookZoomQuality _quality;
    QTimer _switchBackTimer;
    QTimer _backdropTimer;
    int _precacheTicket = 0;
    int _navSerial = 0;
    std::optional<int> _pendingIndex;
    std::optional<qint64> _savedCacheBytes;
    std::optional<int> _savedCacheCount;
    bool _talkReported = false;
    QString _title;
    bool _started = false;
    bool _topBarShown = false;
    bool _stripShown = false;
    bool _menuOpen = false;
    bool _leaving = false;
    std::optional<qint64> _dimensionWarnAt;
    int _dimensionWarnCount = 0;
    quint64 _wallBuiltFor = 0;
    quint64 _wallGeneration = 0;
    quint64 _stripBuiltFor = ~quint64(0);

    PicLookImageTiers _tiers;
    // Photos whose large file may have been decoded: the window evicts from these only.
    QSet<int> _bigRequested;
    std::optional<ImageSource> _shownSource;

    PicLookTransformController *_transformController = nullptr;
    PicLookZoomableView *_zoomView = nullptr;
    QLabel *_empty = nullptr;
    QWidget *_spinner = nullptr;

    FunctionMenuScaffold *_scaffold = nullptr;
    QWidget *_stack = nullptr;
    QWidget *_bigArea = nullptr;
    PicLookCrossFade *_fade = nullptr;
    PicLookBackdrop *_backdrop = nullptr;
    PicLookTapBox *_leftZone = nullptr;
    PicLookTapBox *_rightZone = nullptr;
    QPointer<QWidget> _video;
    QString _videoPath;
    PicLookThumbWall *_wall = nullptr;
    PicLookHoverChrome *_topBar = nullptr;
    QString _topBarKey;
    PicLookTopBarIcon *_bigIcon = nullptr;
    PicLookTopBarIcon *_wallIcon = nullptr;
    PicLookHoverChrome *_bottomBar = nullptr;
    PicLookThumbStrip *_strip = nullptr;
    QWidget *_topButtons = nullptr;
    PicLookSideNavCluster *_cluster = nullptr;
    PicLookKeys *_keys = nullptr;
};
