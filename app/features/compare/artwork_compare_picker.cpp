#include "features/compare/artwork_compare_picker.h"

#include "features/compare/artwork_compare_select_badge.h"
#include "widgets/see_through_scroll.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/image_view.h"
#include "widgets/pressable.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kMaxWorks = 3;
constexpr int kMinWorks = 2;
constexpr int kMaxBoxWidth = 880;
constexpr int kMaxBoxHeight = 640;
constexpr int kBoxMarginX = 24;
constexpr int kBoxMarginY = 32;
constexpr int kGridGap = 10;
constexpr double kCellAspect = 0.72;
constexpr int kTitleGap = 6;
constexpr int kBadgeInset = 6;
const char *const kCardIndex = "pickerCardIndex";

const QString kTooFew = QStringLiteral("至少选择 2 套作品");
const QString kTooMany = QStringLiteral("最多选择 3 套作品");

} // namespace

ArtworkComparePicker::ArtworkComparePicker(QList<ArtworkCompareItem> candidates, QList<ArtworkCompareItem> selected,
                                           std::function<void(QList<ArtworkCompareItem>)> onConfirm,
                                           std::function<void()> onCancel, std::optional<QString> message,
                                           QWidget *parent)
    : QWidget(parent), _candidates(std::move(candidates)), _draft(std::move(selected)),
      _onConfirm(std::move(onConfirm)), _onCancel(std::move(onCancel)), _message(std::move(message)),
      _panel(new QFrame(this)), _count(new QLabel), _messageLabel(new QLabel), _scroll(new QScrollArea),
      _grid(new QWidget)
{
    setObjectName(QStringLiteral("artworkComparePicker"));
    _armTimer.setSingleShot(true);
    connect(&_armTimer, &QTimer::timeout, this, [this] {
        _barrierArmed = true;
        update();
    });

    _panel->setObjectName(QStringLiteral("pickerPanel"));
    _panel->setStyleSheet(QStringLiteral("#pickerPanel { background: #1e1e1e; border-radius: 10px; }"));
    auto *column = new QVBoxLayout(_panel);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("选择对比作品"));
    title->setObjectName(QStringLiteral("pickerTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white;"));
    header->addWidget(title);
    header->addSpacing(12);
    _count->setObjectName(QStringLiteral("pickerCount"));
    _count->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 13px;"));
    header->addWidget(_count);
    header->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("pickerClose"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(22, 22);
    close->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                        "font-size: 18px; }"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_onCancel)
            _onCancel();
    });
    header->addWidget(close);
    column->addLayout(header);
    column->addSpacing(12);

    _scroll->setObjectName(QStringLiteral("pickerGrid"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->installEventFilter(this);
    _grid->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->setWidget(_grid);
    SeeThroughScroll::clearFills(_scroll);
    column->addWidget(_scroll, 1);
    for (int i = 0; i < _candidates.size(); ++i)
        _cards.append(_pickerCard(_candidates[i]));

    _messageLabel->setObjectName(QStringLiteral("pickerMessage"));
    _messageLabel->setStyleSheet(QStringLiteral("color: #ffb300; font-size: 12px; padding-top: 8px;"));
    column->addWidget(_messageLabel);
    column->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    ArtworkCompareSelectBar::styleButton(cancel, false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (_onCancel)
            _onCancel();
    });
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    confirm->setObjectName(QStringLiteral("pickerConfirm"));
    ArtworkCompareSelectBar::styleButton(confirm, true);
    connect(confirm, &QPushButton::clicked, this, [this] { _confirm(); });
    buttons->addWidget(cancel);
    buttons->addSpacing(12);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    rebuild();
}

std::optional<QString> ArtworkComparePicker::shownMessage() const
{
    return _localMessage ? _localMessage : _message;
}

int ArtworkComparePicker::gridColumns() const
{
    return PicLookChromeStyle::screenSize(this).width() >= 900 ? 5 : 3;
}

bool ArtworkComparePicker::_isSelected(const ArtworkCompareItem &item) const
{
    const QString id = item.idText();
    return std::any_of(_draft.cbegin(), _draft.cend(), [&](const ArtworkCompareItem &d) { return d.idText() == id; });
}

void ArtworkComparePicker::_toggle(const ArtworkCompareItem &item)
{
    _localMessage.reset();
    const QString id = item.idText();
    const auto at = std::find_if(_draft.begin(), _draft.end(),
                                 [&](const ArtworkCompareItem &d) { return d.idText() == id; });
    if (at != _draft.end())
        _draft.erase(at);
    else if (_draft.size() < kMaxWorks)
        _draft.append(item);
    else
        _localMessage = kTooMany;
    rebuild();
}

void ArtworkComparePicker::_confirm()
{
    if (_draft.size() >= kMinWorks) {
        if (_onConfirm)
            _onConfirm(QList<ArtworkCompareItem>(_draft));
        return;
    }
    _localMessage = kTooFew;
    rebuild();
}

void ArtworkComparePicker::_onBarrierTap()
{
    if (_barrierArmed && _onCancel)
        _onCancel();
}

QWidget *ArtworkComparePicker::_pickerCard(const ArtworkCompareItem &item)
{
    auto *card = new QWidget(_grid);
    card->setObjectName(QStringLiteral("pickerCard_") + item.idText());
    card->setAccessibleName(item.title);
    card->setCursor(Qt::PointingHandCursor);
    Pressable::attach(card);
    card->setProperty(kCardIndex, int(_cards.size()));
    card->installEventFilter(this);

    auto *cover = new QFrame(card);
    cover->setObjectName(QStringLiteral("pickerCover"));
    cover->setStyleSheet(QStringLiteral("#pickerCover { background: #424242; }"));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (item.coverPath && !item.coverPath->isEmpty() && QFileInfo(*item.coverPath).isFile()) {
        auto *image = new ImageView(cover);
        image->setObjectName(QStringLiteral("pickerCoverImage"));
        image->setFit(ImageView::Fit::cover);
        image->setSource(ImageSource::file(*item.coverPath).resized(400, 400));
    }
    auto *badge = new ArtworkCompareSelectBadge(false, cover);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *title = new QLabel(card);
    title->setObjectName(QStringLiteral("pickerCardTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setProperty("fullText", item.title);
    return card;
}

void ArtworkComparePicker::rebuild()
{
    _count->setText(QStringLiteral("%1/%2").arg(_draft.size()).arg(kMaxWorks));
    for (int i = 0; i < _cards.size(); ++i) {
        if (auto *badge = _cards[i]->findChild<ArtworkCompareSelectBadge *>())
            badge->setSelected(_isSelected(_candidates[i]));
    }
    const std::optional<QString> message = shownMessage();
    _messageLabel->setVisible(message.has_value());
    _messageLabel->setText(message.value_or(QString()));
}

void ArtworkComparePicker::layoutGrid()
{
    const int columns = gridColumns();
    const int width = _scroll->viewport()->width();
    const double cellWidth = std::max(1.0, (width - kGridGap * (columns - 1)) / double(columns));
    const double cellHeight = cellWidth / kCellAspect;
    for (int i = 0; i < _cards.size(); ++i) {
        QWidget *card = _cards[i];
        const int x = int((i % columns) * (cellWidth + kGridGap));
        const int y = int((i / columns) * (cellHeight + kGridGap));
        card->setGeometry(x, y, int(cellWidth), int(cellHeight));
        auto *title = card->findChild<QLabel *>(QStringLiteral("pickerCardTitle"));
        const int titleHeight = title->fontMetrics().height();
        const int coverHeight = std::max(1, int(cellHeight) - kTitleGap - titleHeight);
        auto *cover = card->findChild<QFrame *>(QStringLiteral("pickerCover"));
        cover->setGeometry(0, 0, int(cellWidth), coverHeight);
        if (auto *image = cover->findChild<ImageView *>())
            image->setGeometry(cover->rect());
        if (auto *badge = cover->findChild<ArtworkCompareSelectBadge *>())
            badge->move(cover->width() - kBadgeInset - badge->width(), kBadgeInset);
        title->setGeometry(0, coverHeight + kTitleGap, int(cellWidth), titleHeight);
        title->setText(title->fontMetrics().elidedText(title->property("fullText").toString(), Qt::ElideRight,
                                                       int(cellWidth)));
    }
    const int rows = (int(_cards.size()) + columns - 1) / columns;
    _grid->resize(width, std::max(0, int(rows * cellHeight + (rows - 1) * kGridGap)));
}

void ArtworkComparePicker::placePanel()
{
    const int boxWidth = std::min(width(), kMaxBoxWidth);
    const int boxHeight = std::min(height(), kMaxBoxHeight);
    const QRect box((width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight);
    _panel->setGeometry(box.adjusted(kBoxMarginX, kBoxMarginY, -kBoxMarginX, -kBoxMarginY));
}

void ArtworkComparePicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void ArtworkComparePicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_armScheduled)
        return;
    _armScheduled = true;
    // Counted from the first frame: the timer starts once the loop has painted the picker.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _armTimer.stop();
            _armTimer.start(kArmMs);
        },
        Qt::QueuedConnection);
}

void ArtworkComparePicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 158));
}

void ArtworkComparePicker::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ArtworkComparePicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Inside the panel a tap that hits no control does nothing.
    if (_panel->geometry().contains(event->position().toPoint()))
        return;
    _onBarrierTap();
}

bool ArtworkComparePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        layoutGrid();
    const QVariant index = watched->property(kCardIndex);
    if (index.isValid() && watched != _scroll->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _toggle(_candidates.value(index.toInt()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
