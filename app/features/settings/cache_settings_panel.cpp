/*
 * The settings page for the cache: where the data is stored, the free space of its volume with a
 * used-share bar, what the cache occupies, and three action buttons. A QStackedLayout switches
 * between a spinner page at index 0 and the scrolling content page at index 1, chosen by _loading.
 * The state lives in _dirPath, _info, _loading and _busy, and each change is followed by _rebuild,
 * which writes it into the labels, the bar, the button direction and the buttons' enabled state.
 * Every coroutine holds a QPointer to the panel and touches no member after an await if the panel
 * has been destroyed.
 */
#include "features/settings/cache_settings_panel.h"

#include "commons/storage/posix_io.h"
#include "commons/ui/plain_tool_tip.h"
#include "commons/event_bus.h"
#include "commons/net/dio_client.h"
#include "commons/storage/data_files.h"
#include "commons/ui/app_toast.h"
#include "sync/refresh_all_remote_chain.h"
#include "features/settings/delete_orphan_photos_dialog.h"
#include "widgets/loading_spinner.h"
#include "widgets/refresh_all_confirm_dialog.h"
#include "widgets/styled_dialog_styles.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>

namespace {

// Left and right margin of the content column; _rebuild also subtracts it twice from the panel
// width to decide how the buttons are laid out.
constexpr int kSideMargin = 28;

// The volume's used share: a 6 px track with rounded ends, filled to the ratio.
class UsedBar final : public QWidget
{
public:
    // Only the height is fixed; the width comes from the layout the bar sits in.
    explicit UsedBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("cacheUsedBar"));
        setFixedHeight(6);
    }
    // The ratio is drawn as given, with no clamping: 0.25 on a 200 px bar fills 50 px.
    void setRatio(double ratio)
    {
        _ratio = ratio;
        update();
    }
    double ratio() const { return _ratio; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5, 0xF5, 0xF7));
        p.drawRoundedRect(rect(), 3, 3);
        // A ratio of zero or below leaves only the grey track, which is what shows before the
        // figures have loaded.
        if (_ratio <= 0)
            return;
        p.setBrush(QColor(0x1A, 0x1A, 0x1A, 140));
        // The fill is the translucent dark bar over the track, width times ratio, with the same 3
        // px rounding: 300 px at 0.4 gives 120 px.
        p.drawRoundedRect(QRectF(0, 0, width() * _ratio, height()), 3, 3);
    }

private:
    double _ratio = 0;
};

// Shared by the three action buttons; the disabled colour is how the page shows that it is busy.
QString buttonStyle()
{
    return QStringLiteral("QPushButton { min-height: 36px; max-height: 36px; padding: 0 14px; border-radius: 8px;"
                          " border: 1px solid #E0E0E0; background: white; color: #1A1A1A; }"
                          "QPushButton:hover { background: #F5F5F7; }"
                          "QPushButton:disabled { color: #BDBDBD; }");
}

// WA_StyledBackground is needed so that a plain QWidget paints the background its style sheet
// sets.
QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground, true);
    line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    return line;
}

} // namespace

// The spinner page is added to the stack first and the scroll page second; _rebuild depends on
// that order for indexes 0 and 1.
CacheSettingsPanel::CacheSettingsPanel(QString fontType, QWidget *parent)
    : QWidget(parent), _fontType(std::move(fontType))
{
    setObjectName(QStringLiteral("cacheSettingsPanel"));
    _stack = new QStackedLayout(this);

    auto *spinnerHolder = new QWidget(this);
    auto *spinnerLayout = new QVBoxLayout(spinnerHolder);
    // The small ring shown while the figures are measured.
    auto *spinner = new LoadingSpinner(spinnerHolder);
    spinner->setObjectName(QStringLiteral("cacheLoading"));
    spinner->setFixedSize(28 + 80, 28 + 80);
    spinner->setRing(28 - 2.4, 2.4, QColor(0x1A, 0x1A, 0x1A));
    spinner->setPace(40, 12);
    _spinner = spinner;
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _stack->addWidget(spinnerHolder);

    auto *scroll = new QScrollArea(this);
    // The content follows the viewport's width and the horizontal bar is off, so long text wraps
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget(scroll);
    _content->setObjectName(QStringLiteral("cacheSettingsContent"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(kSideMargin, 18, kSideMargin, 28);
    column->setSpacing(0);

    _dirLabel = new QLabel(_content);
    _dirLabel->setObjectName(QStringLiteral("cacheDirValue"));
    // The folder is named after the shop id the server gave.
    _dirLabel->setTextFormat(Qt::PlainText);
    _dirLabel->setWordWrap(true);
    // At most two lines of the folder.
    _dirLabel->setMaximumHeight(2 * QFontMetrics(dialogFont(_fontType, 13, QFont::Normal)).lineSpacing() + 4);
    column->addWidget(_row(QStringLiteral("缓存目录"), _dirLabel));
    column->addWidget(divider(_content));

    auto *free = new QWidget(_content);
    auto *freeColumn = new QVBoxLayout(free);
    freeColumn->setContentsMargins(0, 0, 0, 0);
    freeColumn->setSpacing(8);
    _freeLabel = new QLabel(free);
    _freeLabel->setObjectName(QStringLiteral("cacheFreeValue"));
    // Held as a plain QWidget pointer, which is why _rebuild casts it back to UsedBar.
    _usedBar = new UsedBar(free);
    freeColumn->addWidget(_freeLabel);
    freeColumn->addWidget(_usedBar);
    column->addWidget(_row(QStringLiteral("剩余空间"), free));
    column->addWidget(divider(_content));

    _cacheLabel = new QLabel(_content);
    _cacheLabel->setObjectName(QStringLiteral("cacheUsageValue"));
    column->addWidget(_row(QStringLiteral("缓存占用"), _cacheLabel));
    column->addSpacing(4);

    _refreshButton = _ghostBtn(QStringLiteral("刷新数据"), QStringLiteral("cacheRefreshData"));
    _openButton = _ghostBtn(QStringLiteral("查看照片"), QStringLiteral("cacheOpenPhotos"));
    _deleteButton = _ghostBtn(QStringLiteral("删除照片"), QStringLiteral("cacheDeletePhotos"));
    // Each click starts its coroutine and drops the returned task: it is not waited for.
    connect(_refreshButton, &QPushButton::clicked, this, [this] { _refreshData(); });
    connect(_openButton, &QPushButton::clicked, this, [this] { _openPhotos(); });
    connect(_deleteButton, &QPushButton::clicked, this, [this] { _deletePhotos(); });
    // Created without a parent and owned by the column once it is added; _rebuild switches its
    // direction with the width.
    _buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    _buttons->setSpacing(8);
    _buttons->addWidget(_refreshButton, 1);
    _buttons->addWidget(_openButton, 1);
    _buttons->addWidget(_deleteButton, 1);
    column->addLayout(_buttons);
    column->addStretch(1);
    scroll->setWidget(_content);
    // The dialog's white content area and its rounded corner show through.
    scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    _stack->addWidget(scroll);

    // _loading starts true, so this first pass shows the spinner and "--" placeholders until
    // _reload fills in the figures.
    _rebuild();
    _reload(); // not waited for
}

// Builds one row: a name fixed at 88 px, aligned to the top so it stays level with the first line
// of a value that wraps, and the value stretched beside it. The value is reparented into the row,
// then every QLabel inside it, and the value itself if it is a label, gets the value font and
// colour; the UsedBar inside the free-space column is not a label and keeps its look.
QWidget *CacheSettingsPanel::_row(const QString &label, QWidget *value)
{
    auto *row = new QWidget(_content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(12);
    auto *name = new QLabel(label, row);
    name->setFixedWidth(88);
    name->setFont(dialogFont(_fontType, 14, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: #1A1A1A; background: transparent;"));
    layout->addWidget(name, 0, Qt::AlignTop);
    value->setParent(row);
    QList<QLabel *> texts = value->findChildren<QLabel *>();
    if (auto *own = qobject_cast<QLabel *>(value))
        texts.append(own);
    for (QLabel *text : texts) {
        text->setFont(dialogFont(_fontType, 13, QFont::Normal));
        text->setStyleSheet(QStringLiteral("color: #3C3C43; background: transparent;"));
    }
    layout->addWidget(value, 1);
    return row;
}

QPushButton *CacheSettingsPanel::_ghostBtn(const QString &label, const QString &objectName)
{
    auto *button = new QPushButton(label, _content);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(dialogFont(_fontType, 13, QFont::Medium));
    button->setStyleSheet(buttonStyle());
    return button;
}

bool CacheSettingsPanel::buttonsInRow() const { return _buttons->direction() == QBoxLayout::LeftToRight; }

// The button direction depends on the width, so each resize runs _rebuild again.
void CacheSettingsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _rebuild();
}

void CacheSettingsPanel::_rebuild()
{
    _stack->setCurrentIndex(_loading ? 0 : 1);
    const QString dash = QStringLiteral("--");
    _dirLabel->setText(_dirPath);
    _dirLabel->setToolTip(plainToolTip(_dirPath));
    // Until the storage info arrives both figures read "--".
    _freeLabel->setText(_info ? CacheStorageInfo::formatBytes(_info->freeBytes) : dash);
    _cacheLabel->setText(_info ? CacheStorageInfo::formatBytes(_info->cacheBytes) : dash);
    static_cast<UsedBar *>(_usedBar)->setRatio(_info ? _info->usedRatio() : 0);

    const int contentWidth = width() - 2 * kSideMargin;
    // With a 420 px panel the content is 420 − 56 = 364 ≥ 360, so the buttons share one row; at
    // 400 px it is 344 and they stack in a column.
    _buttons->setDirection(contentWidth >= kRowButtonsMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The three buttons are disabled together while _busy, which lasts as long as the delete
    // dialog is open.
    for (QPushButton *button : {_refreshButton, _openButton, _deleteButton})
        button->setEnabled(!_busy);
}

// Shows the spinner, then awaits the directory and the storage info one after the other before
// writing both and going back to the content page. Also run again after a clean-up ends.
QCoro::Task<> CacheSettingsPanel::_reload()
{
    QPointer<CacheSettingsPanel> self(this);
    _loading = true;
    _rebuild();
    const QString dir = co_await resolveImageStorageParentDirectory();
    const CacheStorageInfo info = co_await CacheStorageInfo::load();
    // If the panel was destroyed while the results were awaited, nothing is written.
    if (!self)
        co_return;
    _dirPath = dir;
    _info = info;
    _loading = false;
    _rebuild();
}

// _busy stays unset here: the confirmation dialog is the only gate, and the refresh itself runs
// apart from the panel.
QCoro::Task<> CacheSettingsPanel::_refreshData()
{
    if (_busy)
        co_return;
    QPointer<CacheSettingsPanel> self(this);
    QCoro::Task<bool> asking = RefreshAllConfirmDialog::show(this, {.fontType = _fontType, .minWidth = 320, .barrierAnswersNo = true});
    const bool confirmed = co_await asking;
    // A refusal, or a panel that has gone, stops before the bus event and the toast, which is
    // shown on this panel.
    if (!confirmed || !self)
        co_return;
    bus().emit(QStringLiteral("refreshAll"), Json("settings"));
    AppToast::show(QStringLiteral("已开始刷新数据"), this, 2000);
    // The chain belongs to no screen: closing the dialog does not stop it.
    RefreshAllRemoteChain::startDetached(DioClient(), RefreshAllRemoteChain::startDelayMs());
}

// Opens the shop's "imagedatas" folder in the system's file handler, creating it first if needed;
// either failure ends in a three-second toast, shown only if the panel still exists.
QCoro::Task<> CacheSettingsPanel::_openPhotos()
{
    if (_busy)
        co_return;
    QPointer<CacheSettingsPanel> self(this);
    const QString shopDir = co_await resolveShopDataDirectory();
    const QString folder = shopDir + QStringLiteral("/imagedatas");
    QString error;
    if (!ensurePrivateDir(folder))
        error = QStringLiteral("无法创建目录 ") + folder;
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        error = QStringLiteral("无法打开 ") + folder;
    if (!error.isEmpty() && self)
        AppToast::show(QStringLiteral("打开照片目录失败：") + error, this, 3000);
}

// Keeps the page busy while the dialog is open. The clean-up can end after the dialog has closed,
// so the reload on its end reaches the panel only through the QPointer captured by the callback.
QCoro::Task<> CacheSettingsPanel::_deletePhotos()
{
    if (_busy)
        co_return;
    QPointer<CacheSettingsPanel> self(this);
    _busy = true;
    _rebuild();
    QCoro::Task<> dialog = DeleteOrphanPhotosDialog::show(this, _fontType, [self] {
        if (self)
            self->_reload(); // not waited for
    });
    co_await dialog;
    if (!self)
        co_return;
    // Reached when the dialog closes, which may come before the clean-up ends; the buttons are
    // enabled again at that point.
    _busy = false;
    _rebuild();
}
