#pragma once

#include "commons/ui/image_source.h"
#include "features/compare/artwork_compare_item.h"
#include "features/compare/artwork_photo.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class LoadingSpinner;
class PicLookHoverChrome;
class PicLookSideNavCluster;
class PicLookThumbWall;
class PicLookTransformController;
class PicLookZoomableView;
class QLabel;

// One column of the compare page: the photos of one work from the local catalogue, first as a
// thumbnail wall, then one at a time in a zoomable big view with a film strip, the top bar's
// mode buttons and the side controls. The pane is its own media box: the chrome inside measures
// the pane, not the window. It reads local files only, each through the shared path check.
class ArtworkComparePane final : public QWidget
{
    Q_OBJECT
public:
    ArtworkComparePane(ArtworkCompareItem item, QString shopDir, int wallColumns, QWidget *parent = nullptr);
    ~ArtworkComparePane() override;

    // A new work or folder reloads (back to the wall); the same ones change nothing.
    void setItem(const ArtworkCompareItem &item, const QString &shopDir);
    void setWallColumns(int wallColumns);

    const ArtworkCompareItem &item() const { return _item; }
    int wallColumns() const { return _wallColumns; }
    bool loading() const { return _loading; }
    const QList<ArtworkPhoto> &photos() const { return _photos; }
    int index() const { return _index; }
    bool wallMode() const { return _wallMode; }
    bool topBarVisible() const { return _topBarVisible; }
    bool bottomBarVisible() const { return _bottomBarVisible; }
    PicLookTransformController *transformController() const { return _transformController; }
    PicLookZoomableView *bigView() const { return _zoom; }
    PicLookThumbWall *wall() const;
    // The source the big view shows for the current photo (null when its file is refused).
    std::optional<ImageSource> bigSource() const;

    // The side the big image is decoded to fit in "smart" mode.
    static int bigDecodeSide(QSizeF paneSize, double devicePixelRatio);
    // The width of each of the big view's two tap strips.
    static double tapStripWidth(double paneWidth);
    // "<shopDir>/imagedatas/<id>/<name>" when both id and name pass the path check.
    static std::optional<QString> fileOf(const QString &shopDir, const QString &idText, const QString &name);

Q_SIGNALS:
    // A load finished and its result is shown.
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class ArtworkComparePaneTestPeer;

    void _showBigAt(int i);
    void _goRelative(int delta);
    void _showThumbs();
    void _toggleMobileChrome();
    void _zoomByButton(bool zoomIn);

    QCoro::Task<> _load();
    void rebuild();
    void rebuildWall();
    void rebuildFilm();
    void placeChildren();
    void updateBigView();
    QWidget *wallCell(const Json &item, double width, double height);
    QWidget *filmItem(int i);
    std::optional<QString> photoFile(const QString &name) const;
    void resetZoom();

    ArtworkCompareItem _item;
    QString _shopDir;
    int _wallColumns;

    PicLookTransformController *_transformController;
    QList<ArtworkPhoto> _photos;
    bool _loading = true;
    bool _wallMode = true;
    bool _topBarVisible = false;
    bool _bottomBarVisible = false;
    int _index = 0;
    QString _displayMode;
    QString _imageSize;
    quint64 _loadToken = 0;

    LoadingSpinner *_spinner = nullptr;
    QLabel *_empty = nullptr;
    QPointer<PicLookThumbWall> _wall;
    int _wallBuiltColumns = -1;
    QWidget *_big = nullptr;
    PicLookZoomableView *_zoom = nullptr;
    QLabel *_missing = nullptr;
    QWidget *_leftStrip = nullptr;
    QWidget *_rightStrip = nullptr;
    QPointer<PicLookHoverChrome> _topBar;
    QPointer<PicLookHoverChrome> _filmBand;
    QPointer<PicLookSideNavCluster> _zoomControls;
};
