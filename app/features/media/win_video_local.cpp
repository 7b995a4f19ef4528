/*
 * Plays a local video file for the photo viewer, with the playback bar supplied by a link object.
 * Clicks on the player arrive as onTap callbacks and wait out the double-click interval on
 * _singleTap before toggling playback. Double clicks anywhere on the player or its children are
 * caught by an application-wide event filter and flip the full-screen flag. An empty path shows
 * only a label: no player, link or bar is made, so the later handlers find null pointers and do
 * nothing.
 */
#include "features/media/win_video_local.h"

#include "widgets/pic_look_chrome_style.h"
#include "features/media/unified_video_player.h"
#include "features/media/video_bar_link.h"
#include "features/media/video_playback_bar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

WinVideoLocal::WinVideoLocal(const QString &path, QWidget *parent)
    : QWidget(parent)
    , _path(path)
{
    setObjectName(QStringLiteral("WinVideoLocal"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    if (_path.isEmpty()) {
        auto *column = new QVBoxLayout(this);
        auto *text = new QLabel(kNoPathText, this);
        text->setObjectName(QStringLiteral("winVideoLocalNoPath"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,178); font-size: 16px; background: transparent;"));
        column->addWidget(text);
        return;
    }

    setFocusPolicy(Qt::StrongFocus);
    _singleTap.setSingleShot(true);
    // When the timer runs out without a second tap, the click counts as a single one and playback
    // toggles.
    connect(&_singleTap, &QTimer::timeout, this, [this] { _togglePlay(); });

    QPointer<WinVideoLocal> self(this);
    _link = new VideoBarLink(this);
    _bar = _link->bar();
    UnifiedVideoPlayer::Options options;
    // The callback can outlive the page, so it goes through a guarded pointer.
    options.onTap = [self] { if (self) self->_onTap(); };
    _link->listenTo(options);
    _player = new UnifiedVideoPlayer(_path, false, options, this);
    _player->setObjectName(QStringLiteral("winVideoLocalPlayer"));
    _link->setPlayer(_player);
    // The player's surface is made when it loads; double clicks anywhere on it are seen here.
    qApp->installEventFilter(this);
    _layOut();
}

bool WinVideoLocal::eventFilter(QObject *watched, QEvent *event)
{
    // Any widget inside the player counts, since the player's surface is one of its children.
    if (event->type() == QEvent::MouseButtonDblClick && _player && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == _player || _player->isAncestorOf(widget)) {
            // This drops the playback toggle pending from the double click's first click.
            _singleTap.stop();
            // The window covers the tap reported for the double click's second release, so that
            // tap starts no new single-tap timer.
            _ignoreTapsUntilMs = QDeadlineTimer::current().deadline() + QApplication::doubleClickInterval();
            _toggleFullScreen();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WinVideoLocal::_onTap()
{
    // QDeadlineTimer::current().deadline() is in milliseconds of the same monotonic clock that set
    // the window.
    if (QDeadlineTimer::current().deadline() < _ignoreTapsUntilMs)
        return;
    // The second tap inside the interval makes it a double click: the pending toggle is dropped.
    if (_singleTap.isActive()) {
        _singleTap.stop();
        _toggleFullScreen();
        return;
    }
    // The first tap only arms the timer. Playback toggles when the timer runs out.
    _singleTap.start(QApplication::doubleClickInterval());
}

void WinVideoLocal::_togglePlay()
{
    if (_link)
        _link->togglePlay();
}

void WinVideoLocal::_toggleFullScreen() { _fullScreen = !_fullScreen; }

void WinVideoLocal::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeat is ignored, so a held Space toggles only once.
    if (_player && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        _togglePlay();
        event->accept();
        return;
    }
    // Other keys, and Space without a player, go on to the parent viewer.
    event->ignore();
}

void WinVideoLocal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page takes focus when shown, so Space works without a click first.
    if (_player)
        setFocus(Qt::OtherFocusReason);
}

void WinVideoLocal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layOut();
}

void WinVideoLocal::_layOut()
{
    // With an empty path there is nothing to lay out, and _bar is null.
    if (!_player)
        return;
    _player->setGeometry(rect());
    // The bar's insets follow the viewer chrome's own measures for this widget, not fixed numbers.
    _bar->setInsets(PicLookChromeStyle::playbackBarRightInset(this), PicLookChromeStyle::sideControlsBottom(this));
    _bar->raise();
}
