/*
 * Holds what the details page and the queue board share. The constructor builds a header over a
 * stack of spinner (0) and list (1); the list page has a count line, a progress strip and the
 * entry list view. It subscribes to "downloadProgress" and queues the first reload. Progress
 * events change the live state and start a single-shot timer, while the dot timer and each
 * finished reload redraw directly. _reload is a loop that keeps loading while new requests arrive
 * during an await. redraw picks the stack page, refreshes the count line and strip through the
 * subclass's countLineFor and doneCount, and repaints the list.
 */
#include "features/downloads/download_live_page.h"

#include "features/downloads/download_center_style.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "features/downloads/download_center_page_header.h"
#include "features/downloads/download_entry_list_view.h"
#include "features/downloads/download_progress_strip.h"
#include "widgets/loading_spinner.h"
#include "widgets/styled_dialog_styles.h"

#include <QScrollBar>

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QString kDownloadProgress = QStringLiteral("downloadProgress");

QString readFontType()
{
    const SharedHelper::Read read = SharedHelper::getValue(QStringLiteral("fonttype"), QStringLiteral("string"));
    // When the setting cannot be read, the font type falls back to "1".
    return read.ok ? read.value.toString() : QStringLiteral("1");
}

} // namespace

DownloadLivePage::DownloadLivePage(QString headerTitle, Loader loader, bool board, QWidget *parent)
    : QWidget(parent), _loader(std::move(loader)), _board(board)
{
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    // The header is built while _fonttype still holds its default; applyFonts hands it the stored
    // type further down.
    _header = new DownloadCenterPageHeader(_fonttype, headerTitle, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    }, this);

    auto *content = new QWidget(this);
    _stack = new QStackedLayout(content);
    auto *spinner = new LoadingSpinner(content);
    _stack->addWidget(spinner);

    auto *listed = new QWidget(content);
    auto *column = new QVBoxLayout(listed);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _countLabel = new QLabel(listed);
    _countLabel->setObjectName(QStringLiteral("DownloadCountLine"));
    _countLabel->setTextFormat(Qt::PlainText);
    DownloadCenterStyle::setTextColour(_countLabel, Qt::white);
    _bar = new DownloadProgressStrip(listed);
    _bar->setObjectName(QStringLiteral("DownloadProgressBar"));
    // The view keeps pointers to this page's entry list and live state. Both are members, so they
    // live as long as the view's parent page.
    _list = new DownloadEntryListView(&_entries, &_live, _board, listed);
    _list->setObjectName(QStringLiteral("DownloadEntryList"));
    _list->setAccessibleName(headerTitle);
    // The scroll bar keeps the look the style-sheet engine has always given it; only the bar
    // goes through that engine now, not the page and its every repaint.
    _list->verticalScrollBar()->setStyleSheet(QStringLiteral("DownloadLivePage { background: black; }"));
    column->addWidget(_countLabel);
    column->addSpacing(8 + 12);
    column->addWidget(_bar);
    column->addSpacing(12);
    column->addWidget(_list, 1);
    _stack->addWidget(listed);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(_header);
    page->addWidget(content, 1);

    // A pull past the top reloads with the refresh ring shown.
    connect(_list, &DownloadEntryListView::refreshRequested, this, [this] { _reload(true); });

    _fonttype = readFontType();
    applyFonts();

    // Single-shot, and started only when idle, so a burst of events yields one redraw 120 ms after
    // its first event rather than one per event.
    _redrawTimer.setSingleShot(true);
    _redrawTimer.setInterval(kProgressRedrawMs);
    // A coarse timer may fire up to 5 % early, and the pause after the first event is the point.
    _redrawTimer.setTimerType(Qt::PreciseTimer);
    connect(&_redrawTimer, &QTimer::timeout, this, [this] {
        ++_progressRedraws;
        redraw();
    });
    _dotTimer.setInterval(kDotsMs);
    connect(&_dotTimer, &QTimer::timeout, this, [this] {
        ++_dots;
        _list->setDots(_dots);
        redraw();
    });
    _dotTimer.start();
    // The id is kept so the destructor can remove exactly this listener.
    _progressListener = bus().on(kDownloadProgress, [this](const Json &payload) { _onDownloadProgress(payload); });
    // The first load once the page is whole: its redraw asks the twin for its count line.
    QMetaObject::invokeMethod(this, [this] { _reload(); }, Qt::QueuedConnection);
}

DownloadLivePage::~DownloadLivePage()
{
    bus().off(kDownloadProgress, _progressListener);
}

void DownloadLivePage::applyFonts()
{
    _header->setFontType(_fonttype);
    _countLabel->setFont(dialogFont(_fonttype, 16, QFont::Normal));
    _list->setFonts(dialogFont(_fonttype, 15, QFont::Normal), dialogFont(_fonttype, 12, QFont::Normal),
                    dialogFont(_fonttype, 12, QFont::Normal));
}

void DownloadLivePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The side margins are 4 % of the window width; a 1000 px window gives 40 px. Item 1 of the
    // page layout is the content widget below the header.
    const int margin = int(window()->width() * 0.04);
    layout()->itemAt(1)->widget()->setContentsMargins(margin, 0, margin, 0);
    _header->followWindow();
}

QCoro::Task<> DownloadLivePage::_reload(bool pulled)
{
    // The ring is shown even when this request only joins a reload already running.
    if (pulled)
        _list->setRefreshing(true);
    if (_reloading) {
        _reloadAgain = true;
        co_return;
    }
    _reloading = true;
    // After each await the page may be gone; the guard returns before any member is touched.
    QPointer<DownloadLivePage> self(this);
    do {
        _reloadAgain = false;
        QCoro::Task<std::optional<DownloadEntryList>> loading = _loader();
        std::optional<DownloadEntryList> loaded = co_await loading;
        if (!self)
            co_return;
        // A failed load leaves the entries and the loading state as they were, and the loop still
        // honours a pending request.
        if (loaded) {
            _entries = std::move(*loaded);
            _loading = false;
            _live.bumpStatusVersion();
            _list->entriesChanged();
            redraw();
        }
    } while (_reloadAgain);
    _reloading = false;
    // The ring goes away only after the final pass.
    _list->setRefreshing(false);
    Q_EMIT reloaded();
}

void DownloadLivePage::_onDownloadProgress(const Json &payload)
{
    // A redraw is scheduled only when the live state reports that the payload changed something.
    if (_live.onDownloadProgress(payload))
        _scheduleProgressUiRefresh();
}

void DownloadLivePage::_scheduleProgressUiRefresh()
{
    if (!_redrawTimer.isActive())
        _redrawTimer.start();
}

QString DownloadLivePage::countLine() const { return _countLabel->text(); }

void DownloadLivePage::redraw()
{
    ++_redraws;
    // The spinner shows until the first successful load.
    _stack->setCurrentIndex(_loading ? 0 : 1);
    if (!_loading) {
        const int done = doneCount();
        const int total = int(_entries.size());
        const QString line = countLineFor(done, total);
        // The label is updated only when its text actually changes.
        if (_countLabel->text() != line)
            _countLabel->setText(line);
        _bar->setCounts(done, total);
    }
    // Only the list's viewport is repainted; it reads each row's progress from the live state as
    // it paints.
    _list->viewport()->update();
}
