/*
 * Shows one film from the films data, looked up by id, as a full-window player with the playback
 * bar and a back arrow. Film lists come in two ways: from the films data file read once at start,
 * and from every "boVideo" bus message. Both go through _handleDatas, which holds a list back
 * until the shop folder is known and then resolves the film's file. _rebuild then picks between
 * the spinner, the not-downloaded text and the player, and _layOut stacks the bar and the back
 * arrow above whichever is shown.
 */
#include "features/media/win_video.h"

#include "commons/json_list_field.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "provider/home_return.h"
#include "provider/common_datas.h"
#include "widgets/loading_spinner.h"
#include "commons/ui/screen_targets.h"
#include "sync/media_naming.h"
#include "features/media/film_video.h"
#include "features/media/unified_video_player.h"
#include "features/media/video_bar_link.h"
#include "features/media/video_playback_bar.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kTag = QStringLiteral("video");

} // namespace

WinVideo::WinVideo(Json id, QWidget *parent)
    : QWidget(parent)
    , _id(std::move(id))
{
    setObjectName(QStringLiteral("WinVideo"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    _spinner = new LoadingSpinner(this);
    _spinner->setObjectName(QStringLiteral("winVideoSpinner"));
    _missingText = new QLabel(kNotDownloadedText, this);
    _missingText->setObjectName(QStringLiteral("winVideoMissingText"));
    _missingText->setAlignment(Qt::AlignCenter);
    _missingText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,153); font-size: 14px; background: transparent;"));
    _missingText->hide();

    _link = new VideoBarLink(this);
    _bar = _link->bar();
    _bar->setInsets(kBarRightInset, kBarBottomInset);

    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("winVideoBackButton"));
    _back->setAccessibleName(QStringLiteral("返回"));
    _back->setToolTip(QStringLiteral("返回"));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFlat(true);
    _back->setFocusPolicy(Qt::TabFocus);
    _back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    const QPixmap arrow(QStringLiteral(":/images/previous.png"));
    // The icon is 40 px wide, and its height keeps the image's aspect ratio. An 80×60 image gives
    // 40×30, and a null image gives 40×40.
    const QSize arrowSize(40, arrow.isNull() ? 40 : qMax(1, qRound(40.0 * arrow.height() / arrow.width())));
    _back->setIcon(QIcon(arrow));
    _back->setIconSize(arrowSize);
    _back->setFixedSize(arrowSize);
    auto *dim = new QGraphicsOpacityEffect(_back);
    dim->setOpacity(0.6);
    _back->setGraphicsEffect(dim);
    connect(_back, &QPushButton::clicked, this, [this] { _returnBack(); });

    // The task is started here and not awaited, so the constructor goes on after the task's first
    // suspension. Bus messages can therefore arrive before the shop folder is known.
    auto loading = _getDataFirst();
    Q_UNUSED(loading)
    QPointer<WinVideo> self(this);
    _listener = bus().on(QStringLiteral("boVideo"), [self](const Json &stores) {
        if (self)
            self->_handleDatas(stores);
    });
    // Nothing is resolved yet, so this first pass shows only the spinner.
    _rebuild();
}

WinVideo::~WinVideo() { bus().off(QStringLiteral("boVideo"), _listener); }

QCoro::Task<> WinVideo::_getDataFirst()
{
    QPointer<WinVideo> self(this);
    const QString shopDir = co_await resolveShopDataDirectory();
    // The page may have been destroyed while the folder was being resolved.
    if (!self)
        co_return;
    _shopDir = shopDir;
    // A list that arrived from the bus before the folder was known is handled first, now that
    // paths can be built.
    if (_storesBeforeFolder) {
        const Json early = std::move(*_storesBeforeFolder);
        _storesBeforeFolder.reset();
        _handleDatas(early);
    }
    const QString file = shopDir + QStringLiteral("/-4images.dat");
    // Neither the file nor its backup: the films are not mirrored yet, and a "boVideo" brings them.
    if (!RecoveryFileReader::fileOrBackupExists(file))
        co_return;
    // Read, decoded and checked on a worker, with the films page's shape: a damaged file gives way
    // to the same backup the films page beside the player shows.
    QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(file, &FilmVideo::isFilmData);
    const JsonFileResult read = co_await std::move(reading);
    if (!self)
        co_return;
    // A file that cannot be read is only logged. Unless a bus message resolves the film, the
    // spinner stays.
    if (!read.value) {
        AppLogger::warn(kTag, QStringLiteral("film_data_parse_failed error=") + read.error + QStringLiteral(" file=-4images.dat"));
        co_return;
    }
    _handleDatas(*read.value);
}

void WinVideo::_handleDatas(const Json &stores)
{
    if (!stores.is_array())
        return;
    // Only the latest early list is kept. A later one replaces the earlier.
    if (_shopDir.isEmpty()) {
        // A "boVideo" that comes before the shop folder is known waits for it.
        _storesBeforeFolder = stores;
        return;
    }
    std::optional<QString> boVideo;
    // Only the first film in each store whose id equals _id is looked at. If that film has a null
    // or absent "boVideo", the search moves on to the next store. A non-string value becomes an
    // empty name.
    for (const Json &store : stores) {
        for (const Json &film : jsonListField(store, "mvs")) {
            if (!film.is_object() || film.value("id", Json()) != _id)
                continue;
            const Json name = film.value("boVideo", Json());
            if (!name.is_null())
                boVideo = name.is_string() ? fromStd(name.get<std::string>()) : QString();
            break;
        }
        if (boVideo)
            break;
    }
    // A non-empty name is resolved against the shop folder. No matching file marks the film
    // missing and shows the not-downloaded text.
    if (boVideo && !boVideo->isEmpty()) {
        const std::optional<QString> file = MediaNaming::filmFile(_shopDir, jsonText(_id), *boVideo);
        _resolved = true;
        _missing = !file;
        if (file)
            _videoPath = *file;
    } else {
        // No film or no name still counts as resolved. It is not missing, but without a path the
        // spinner stays until a later list brings the name.
        _resolved = true;
    }
    _rebuild();
}

void WinVideo::_rebuild()
{
    const bool showMissing = _resolved && _missing;
    // At most one of the three views is visible. The spinner covers every state that is neither
    // missing nor ready to play.
    const bool showPlayer = _resolved && !_missing && _videoPath;
    _missingText->setVisible(showMissing);
    _spinner->setVisible(!showMissing && !showPlayer);
    if (showPlayer) {
        // The player is built once. Later lists with a different path only swap its source.
        if (!_player) {
            UnifiedVideoPlayer::Options options;
            // The link fills the options with its callbacks before the player is built with them,
            // and is handed the player right after.
            _link->listenTo(options);
            _player = new UnifiedVideoPlayer(*_videoPath, false, options, this);
            _link->setPlayer(_player);
            _player->setObjectName(QStringLiteral("winVideoPlayer"));
            _player->show();
        } else if (_player->sourcePath() != *_videoPath) {
            _player->setSourcePath(*_videoPath);
        }
    }
    // An existing player is hidden whenever the page falls back to the spinner or the missing
    // text.
    if (_player)
        _player->setVisible(showPlayer);
    _layOut();
}

void WinVideo::_layOut()
{
    const QRect all = rect();
    _spinner->setGeometry(QRect(all.center() - QPoint(20, 20), QSize(40, 40)));
    _missingText->setGeometry(all);
    if (_player)
        _player->setGeometry(all);
    _bar->setInsets(kBarRightInset, kBarBottomInset);
    _back->move(40, 50);
    // A player created after the bar and the arrow would lie above them, so both are raised on
    // every layout.
    _bar->raise();
    _back->raise();
}

void WinVideo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layOut();
}

void WinVideo::_returnBack()
{
    // Back from a film opened from the films page goes to that page; from anywhere else it goes
    // home.
    const bool toFilms = commonDatas::instance().routeName() == QLatin1String("filmVideo");
    RouteTarget target = toFilms ? ScreenTargets::filmVideo() : ScreenTargets::home();
    // The films page built on the way back takes up the offset saved when the film was opened.
    QVariantMap arguments;
    if (toFilms)
        arguments.insert(ScreenTargets::kReturnFromViewer, true);
    // The navigation task is started and not awaited.
    auto going = HomeReturn::popOrReplaceWith(this, std::move(target), std::move(arguments));
    Q_UNUSED(going)
}
