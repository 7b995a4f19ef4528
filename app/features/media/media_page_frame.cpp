#include "features/media/media_page_frame.h"

#include "commons/release_off_thread.h"
#include "commons/shown_text.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/image_loader.h"
#include "commons/ui/navigator.h"
#include "commons/ui/screen_targets.h"
#include "provider/common_datas.h"
#include "features/media/media_grid.h"
#include "sync/media_naming.h"
#include "features/talk/talk_events.h"
#include "features/home/function_menu_scaffold.h"
#include "widgets/header.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorosignal.h>

MediaPageFrame::Band MediaPageFrame::bandOf(int width)
{
    if (width >= 1120)
        return Band::wide;
    return width >= 700 ? Band::middle : Band::narrow;
}

MediaPageFrame::MediaPageFrame(MediaPageSpec spec, QWidget *parent)
    : QWidget(parent)
    , _spec(std::move(spec))
{
    setObjectName(_spec.typeName);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    _page = new QWidget;
    _page->setObjectName(QStringLiteral("mediaPageBody"));
    _page->setAutoFillBackground(true);
    _page->setPalette(black);
    auto *column = new QVBoxLayout(_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const commonDatas &d = commonDatas::instance();
    QPointer<MediaPageFrame> self(this);
    _header = new Header(d.name(_spec.menuEntry), d.name_e(_spec.menuEntry), [self](bool open) {
        if (self)
            self->_changeMenuShowRight(open);
    });
    column->addWidget(_header);
    _gapTop = new QWidget;
    column->addWidget(_gapTop);
    if (_spec.hasTabs) {
        _tabBar = new MediaStoreTabBar([self](const Json &storeid) {
            if (self)
                self->_changeTab(storeid);
        });
        column->addWidget(_tabBar);
        _gapTabs = new QWidget;
        column->addWidget(_gapTabs);
    }
    MediaCoverTile::Callbacks callbacks;
    callbacks.onHover = [self](const Json &id) {
        if (self)
            self->_changeId(id);
    };
    callbacks.onTap = [self](const Json &id, const Json &title) {
        if (self)
            self->_goDetail(id, title);
    };
    _grid = new MediaGrid(_spec.columns, callbacks, [self](const MediaItem &item, QSize box) -> std::optional<ImageSource> {
        if (!self || self->_closed)
            return std::nullopt;
        const std::optional<QString> path = self->coverPath(item);
        if (!path)
            return std::nullopt;
        return self->_trackedFileImage(*path, box);
    });
    _grid->setCoverOwnerOpen(_open);
    column->addWidget(_grid, 1);

    _scaffold = new FunctionMenuScaffold(_menuOpen, _page, [self](bool open) {
        if (self)
            self->_changeMenuShowRight(open);
    });
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(_scaffold);

    _restoreTimer.setSingleShot(true);
    _restoreTimer.setInterval(kRestoreDelayMs);
    connect(&_restoreTimer, &QTimer::timeout, this, [this] { _scrollToIndex(); });
}

MediaPageFrame::~MediaPageFrame() { _dispose(); }

void MediaPageFrame::initState()
{
    // However the page was reached, it is no works section: the viewer it opens must not offer to
    // put its items in a list as works.
    commonDatas::instance().changeIsZuopin(false);
    if (!_spec.busEvent.isEmpty()) {
        QPointer<MediaPageFrame> self(this);
        _listener = bus().on(_spec.busEvent, [self](const Json &payload) {
            if (self && !self->_closed)
                self->_handleDatas(payload);
        });
    }
    // The folder first: it is normally known at once, and the data read then starts now rather
    // than a turn later, when the page has been shown.
    auto dir = _getDirInit();
    Q_UNUSED(dir)
    auto data = _getDataFirst();
    Q_UNUSED(data)
    _restoreTimer.start();
    _applyLook();
}

QCoro::Task<> MediaPageFrame::_getDirInit()
{
    QPointer<MediaPageFrame> self(this);
    const QString shopDir = co_await resolveShopDataDirectory();
    if (!self)
        co_return;
    _shopDir = shopDir;
    const SharedHelper::Read font = SharedHelper::getValue(QStringLiteral("fonttype"), QStringLiteral("string"));
    _fonttype = font.ok ? font.value.toString() : QStringLiteral("nohave");
    _shopDirKnown = true;
    _applyLook();
    Q_EMIT shopDirResolved();
}

QCoro::Task<> MediaPageFrame::_getDataFirst()
{
    QPointer<MediaPageFrame> self(this);
    const auto finish = [self] {
        if (self && !self->_loaded) {
            self->_loaded = true;
            Q_EMIT self->loaded();
        }
    };
    if (!_shopDirKnown) {
        auto resolved = qCoro(this, &MediaPageFrame::shopDirResolved);
        co_await std::move(resolved);
    }
    if (!self || _closed)
        co_return;
    const QString file = _shopDir + QLatin1Char('/') + _spec.dataFile;
    if (!RecoveryFileReader::fileOrBackupExists(file)) {
        finish();
        co_return;
    }
    // Read, decoded and checked on a worker: a data file of any size leaves the page answering.
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(file, _spec.dataFilter);
    JsonFileResult read = co_await std::move(reading);
    if (!self || _closed) {
        releaseOffThread(std::move(read.value));
        co_return;
    }
    // Moved, never copied: a copy of a file with a field of megabytes held the page for a while.
    if (read.value) {
        keepData(std::move(*read.value));
        _handleDatas(_data);
    }
    finish();
}

std::optional<QString> MediaPageFrame::existingMedia(const QString &folder, const QString &name) const
{
    if (!MediaNaming::mediaExists(_shopDir, folder, name))
        return std::nullopt;
    return MediaNaming::mediaPath(_shopDir, folder, name);
}

void MediaPageFrame::keepData(Json &&data)
{
    releaseOffThread(std::exchange(_data, std::move(data)));
}

MediaItem MediaPageFrame::itemOf(const Json &record)
{
    // A title is shown and reported cut: a longer one is cut here rather than copied with each cell.
    const auto title = record.find("title");
    Json kept;
    if (title != record.end())
        kept = title->is_string() && title->get_ref<const std::string &>().size() > std::size_t(kShownTextMaxChars)
                   ? Json(toStd(shownJsonText(*title)))
                   : *title;
    return MediaItem{record.value("id", Json()), jsonString(record, "url1000"), std::move(kept)};
}

MediaStoreTabBar::Tab MediaPageFrame::tabOf(const Json &store)
{
    // Cut like a title: a store name of megabytes would hold the window in the tab's layout.
    return {store.value("storeid", Json()), shownJsonString(store, "storename")};
}

QString MediaPageFrame::viewerId(const Json &id)
{
    return jsonText(id);
}

MediaTileLook MediaPageFrame::baseLook(Band band, int pageWidth)
{
    MediaTileLook look;
    look.sideInset = int(std::lround(pageWidth * 0.06));
    look.gutter = band == Band::wide ? 30 : 20;
    return look;
}

void MediaPageFrame::padToRows(MediaCells &cells, int columns)
{
    while (cells.size() % std::size_t(columns) != 0)
        cells.emplace_back(std::nullopt);
}

void MediaPageFrame::setItems(MediaCells cells)
{
    if (_closed)
        return;
    padToRows(cells, _spec.columns);
    _items = std::move(cells);
    _grid->setCells(_items);
    if (_tabBar)
        _tabBar->setTabs(_tabs, _selectedStoreId);
    const bool first = !_itemsArrived;
    _itemsArrived = true;
    if (first && _restoreDue)
        _restoreOffset();
    Q_EMIT itemsChanged();
}

void MediaPageFrame::setTabs(std::vector<MediaStoreTabBar::Tab> tabs)
{
    _tabs = std::move(tabs);
    if (_tabBar && !_closed)
        _tabBar->setTabs(_tabs, _selectedStoreId);
}

void MediaPageFrame::_changeTab(const Json &storeid) { Q_UNUSED(storeid) }

void MediaPageFrame::_changeId(const Json &id)
{
    if (_closed)
        return;
    _hoveredId = id;
    _grid->setHoveredId(id);
}

void MediaPageFrame::_changeMenuShowRight(bool open)
{
    if (_closed)
        return;
    _menuOpen = open;
    _scaffold->setOpen(open);
}

void MediaPageFrame::_goDetail(const Json &id, const Json &title)
{
    TalkEvents::click(_spec.clickAction, jsonText(id), _spec.clickTargetType, Json::object(), _spec.clickPageLabel,
                      TalkEvents::titleOf(title));
    beforeDetail();
    commonDatas::instance().changeScrollTop(_grid->offset());
    const RouteTarget target = detailTarget(id);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The page is done from here: no later payload or cover may reach it.
    _dispose();
    navigator->pushReplacement(QString(), target.build());
}

void MediaPageFrame::_scrollToIndex()
{
    if (_closed || _restoreDone)
        return;
    // A slow data file must not lose the offset: the jump waits for the first items.
    if (!_itemsArrived) {
        _restoreDue = true;
        return;
    }
    _restoreOffset();
}

void MediaPageFrame::_restoreOffset()
{
    _restoreDue = false;
    _restoreDone = true;
    // The shared offset belongs to the page the viewer was opened from: a page opened anew (from
    // the menus, after another page was scrolled) starts at its top.
    if (!ScreenTargets::isReturnFromViewer(this))
        return;
    const double v = commonDatas::instance().scrollTop();
    if (v != 0.0)
        _grid->jumpTo(_grid->offset() + v);
}

ImageSource MediaPageFrame::_trackedFileImage(const QString &path, QSize box)
{
    // Decoded straight to the tile's cover box (within the fit limit): no scaling on the UI thread
    // and no whole photo kept for a tile a third of its width.
    const QSize cut = ImageLoader::fittedSize(box.expandedTo(QSize(1, 1)), QSize(kCoverFitBox, kCoverFitBox));
    const ImageSource source = ImageSource::file(path).cropped(cut.width(), cut.height());
    // Every tile of the page shares one box: covers cut for an earlier width are of no more use.
    if (!_closed && cut != _trackedBox) {
        _evictTrackedImages();
        _trackedBox = cut;
    }
    if (!_closed && !_trackedKeys.contains(source.key())) {
        _trackedKeys.insert(source.key());
        _tracked.append(source);
    }
    return source;
}

QList<ImageSource> MediaPageFrame::trackedImages() const { return _tracked; }

void MediaPageFrame::_evictTrackedImages()
{
    for (const ImageSource &source : std::as_const(_tracked))
        ImageLoader::instance().evict(source);
    _tracked.clear();
    _trackedKeys.clear();
}

void MediaPageFrame::_dispose()
{
    if (_closed)
        return;
    _closed = true;
    *_open = false;
    if (!_spec.busEvent.isEmpty() && _listener)
        bus().off(_spec.busEvent, _listener);
    _listener = 0;
    _evictTrackedImages();
    _restoreTimer.stop();
    releaseOffThread(std::exchange(_data, Json()));
    _tabs.clear();
    _items.clear();
}

QString MediaPageFrame::titleFontFamily() const
{
    return _fonttype == QLatin1String("1") ? QString() : QStringLiteral("AlimamaFangYuanTiVF");
}

MediaStoreTabBar::Look MediaPageFrame::tabLook(Band band) const
{
    MediaStoreTabBar::Look look;
    const bool wide = band == Band::wide;
    look.height = wide ? 42 : 36;
    look.gap = wide ? 30 : 20;
    look.innerSpace = wide ? 22 : 16;
    look.labelSize = 16;
    look.fontFamily = titleFontFamily();
    return look;
}

void MediaPageFrame::_applyLook()
{
    if (_closed)
        return;
    const Band band = bandOf(width());
    const int h = height();
    _gapTop->setFixedHeight(int(std::lround(h * _spec.gapFactor)));
    if (_tabBar) {
        const MediaStoreTabBar::Look look = tabLook(band);
        _tabBar->setLook(look);
        const int inset = int(std::lround(width() * 0.06));
        _tabBar->setSideInset(inset);
        _gapTabs->setFixedHeight(int(std::lround(h * 0.04)));
    }
    MediaTileLook look = tileLook(band);
    look.fontFamily = titleFontFamily();
    _grid->setLook(look);
}

void MediaPageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _applyLook();
}
