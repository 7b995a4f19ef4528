/*
 * Shows a dimmed modal overlay in which the user picks two or three works to compare. A draft list
 * starts from the current selection and changes with each card tap; confirm passes a copy on only
 * when it is large enough. The grid is virtual: the viewport's resize filter recomputes the cell
 * size, and each scroll recomputes which rows are visible, so only those cards exist and are
 * placed. Cancel can come from the close or cancel button, or from a tap on the backdrop outside
 * the panel, but the backdrop only responds after a delay counted from the first show. A message
 * set inside the picker overrides the message passed in, and the next tap clears it.
 */
#include "features/compare/artwork_compare_picker.h"

#include "commons/ui/visible_rows.h"
#include "features/compare/artwork_compare_picker_card.h"
#include "features/compare/artwork_compare_select_bar.h"
#include "widgets/pic_look_chrome_style.h"
#include "widgets/see_through_scroll.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
// Width over height: a 100-pixel-wide cell is about 138.9 pixels tall.
constexpr double kCellAspect = 0.72;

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
        // Backdrop taps are ignored until this fires, so a click that opened the picker cannot
        // close it at once.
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
    // Viewport resizes drive layoutGrid through eventFilter.
    _scroll->viewport()->installEventFilter(this);
    _grid->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->setWidget(_grid);
    SeeThroughScroll::clearFills(_scroll);
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCards(); });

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

ArtworkComparePicker::~ArtworkComparePicker()
{
    // The children go after this object's members: their last resizes and scroll changes must
    // not place cards from lists that are gone.
    _scroll->viewport()->removeEventFilter(this);
    disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    for (ArtworkComparePickerCard *card : _cards.all())
        card->removeEventFilter(this);
}

std::optional<QString> ArtworkComparePicker::shownMessage() const
{
    // A message raised by the picker's own checks wins over the one it was opened with.
    return _localMessage ? _localMessage : _message;
}

int ArtworkComparePicker::gridColumns() const
{
    // The column count follows the screen width, not the picker's width: 5 at 900 pixels or more,
    // otherwise 3.
    return PicLookChromeStyle::screenSize(this).width() >= 900 ? 5 : 3;
}

bool ArtworkComparePicker::_isSelected(const ArtworkCompareItem &item) const
{
    const QString id = item.idText();
    // Works are matched by id text, so two items with the same id count as one selection.
    return std::any_of(_draft.cbegin(), _draft.cend(), [&](const ArtworkCompareItem &d) { return d.idText() == id; });
}

void ArtworkComparePicker::_toggle(const ArtworkCompareItem &item)
{
    // Any earlier warning is dropped first, so it disappears on the next tap.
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

void ArtworkComparePicker::rebuild()
{
    _count->setText(QStringLiteral("%1/%2").arg(_draft.size()).arg(kMaxWorks));
    // Only cards that exist now are refreshed; cards made later get their mark when placeCards
    // binds them.
    for (ArtworkComparePickerCard *card : _cards.all())
        card->setSelected(_isSelected(_candidates[card->index()]));
    const std::optional<QString> message = shownMessage();
    _messageLabel->setVisible(message.has_value());
    _messageLabel->setText(message.value_or(QString()));
}

void ArtworkComparePicker::layoutGrid()
{
    const int columns = gridColumns();
    const int width = _scroll->viewport()->width();
    // With a 500-wide viewport and 3 columns, the cells are (500 - 20) / 3 = 160 wide and about
    // 222.2 tall. The width never drops below 1.
    _cellWidth = std::max(1.0, (width - kGridGap * (columns - 1)) / double(columns));
    _cellHeight = _cellWidth / kCellAspect;
    const int rows = (int(_candidates.size()) + columns - 1) / columns;
    // Seven candidates make 3 rows and a 686-high grid. With no candidates, the negative gap term
    // is clamped to 0.
    _grid->resize(width, std::max(0, int(rows * _cellHeight + (rows - 1) * kGridGap)));
    placeCards();
}

void ArtworkComparePicker::placeCards()
{
    const int columns = gridColumns();
    const double pitch = _cellHeight + kGridGap;
    const int count = int(_candidates.size());
    const int rowCount = (count + columns - 1) / columns;
    const VisibleRows::Range rows =
        VisibleRows::of(_scroll->verticalScrollBar()->value(), _scroll->viewport()->height(), pitch, rowCount);
    _cards.update({
        .range = {rows.first * columns, std::min(count, rows.end * columns)},
        .count = count,
        .make =
            [this](int) {
                auto *card = new ArtworkComparePickerCard(_grid);
                card->installEventFilter(this);
                return card;
            },
        .place =
            [this, columns, pitch](ArtworkComparePickerCard *card, int index, bool handedOn) {
                // Geometry is set on every pass because the cell size may have changed since the
                // card was made.
                card->setGeometry(int((index % columns) * (_cellWidth + kGridGap)), int((index / columns) * pitch),
                                  int(_cellWidth), int(_cellHeight));
                // Binding and the selection mark are only redone when the flag is set.
                if (handedOn) {
                    card->bind(index, _candidates[index]);
                    card->setSelected(_isSelected(_candidates[index]));
                }
            },
        .focusOf = {},
    });
}

void ArtworkComparePicker::placePanel()
{
    const int boxWidth = std::min(width(), kMaxBoxWidth);
    const int boxHeight = std::min(height(), kMaxBoxHeight);
    const QRect box((width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight);
    // In a 1200 x 800 window the box is 880 x 640 at (160, 80), and the panel inside it is 832 x
    // 576 at (184, 112).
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
    // Only the first show arms the backdrop; showing the picker again does not restart the delay.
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
    // A translucent black fill dims whatever lies under the picker.
    painter.fillRect(rect(), QColor(0, 0, 0, 158));
}

void ArtworkComparePicker::mousePressEvent(QMouseEvent *event)
{
    // Accepting presses keeps them from reaching widgets beneath the overlay.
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
    auto *card = qobject_cast<ArtworkComparePickerCard *>(watched);
    // A negative index marks a card that holds no candidate, and its events pass through
    // untouched.
    if (card && card->index() >= 0) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // value() gives a default item when the index is out of range.
            _toggle(_candidates.value(card->index()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
