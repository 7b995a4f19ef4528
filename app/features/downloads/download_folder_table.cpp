/*
 * Builds the download center's folder table. It has a header of three column titles and a
 * scrolling list of _TableRow widgets, each with a painted folder glyph, an elided title, a size,
 * and a status with a painted glyph. DownloadFolderTable switches a stacked layout between spinner
 * (0), empty text (1) and the scroll area (2). setGroups stores the groups and sizes the inner
 * list to count times row height. placeRows then asks VisibleRows for the range under the scroll
 * position and hands KeyedRows a make and a place callback. placeRows runs after setGroups, on
 * every scroll value change and on every resize of the inner list.
 */
#include "features/downloads/download_folder_table.h"

#include "features/downloads/download_center_style.h"
#include "widgets/see_through_scroll.h"
#include "features/downloads/download_pane_header.h"
#include "widgets/loading_spinner.h"
#include "widgets/pressable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>

namespace {

const QColor kGrey = QColor(0xFF8E8E8Eu);
const QColor kGreen = QColor(0xFF07C160u);
const QColor kAmber = QColor(0xFFFFC107u);
constexpr int kSizeColumn = 100;
constexpr int kStatusColumn = 110;
constexpr int kGlyph = 22;
constexpr int kStatusGlyph = 16;

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps titles from being read as markup. Mouse transparency lets a press reach the
    // row underneath, so its mouseReleaseEvent can fire the tap.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    DownloadCenterStyle::setTextColour(label, colour);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void paintFolderGlyph(QPainter &painter, const QRectF &box)
{
    QPainterPath folder;
    const double w = box.width();
    const double h = box.height();
    // The folder's body and its tab overlap. Under the path's default odd-even fill the overlap
    // would be left as a hole, and simplified() merges the two into one outline.
    folder.addRoundedRect(QRectF(box.left() + 0.08 * w, box.top() + 0.28 * h, 0.84 * w, 0.6 * h), 2, 2);
    folder.addRoundedRect(QRectF(box.left() + 0.08 * w, box.top() + 0.16 * h, 0.38 * w, 0.2 * h), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAmber);
    painter.drawPath(folder.simplified());
}

void paintStatusGlyph(QPainter &painter, const QRectF &box, bool complete, const QColor &colour)
{
    QPen pen(colour, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset equals the pen width, so the stroked circle stays inside the box.
    const QRectF circle = box.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.drawEllipse(circle);
    const double w = box.width();
    QPainterPath mark;
    // Both axes scale by the width, which assumes a square box. Complete draws a tick; otherwise
    // it draws a down arrow over a base line.
    if (complete) {
        mark.moveTo(box.left() + 0.3 * w, box.top() + 0.52 * w);
        mark.lineTo(box.left() + 0.45 * w, box.top() + 0.66 * w);
        mark.lineTo(box.left() + 0.72 * w, box.top() + 0.38 * w);
    } else {
        mark.moveTo(box.left() + 0.5 * w, box.top() + 0.28 * w);
        mark.lineTo(box.left() + 0.5 * w, box.top() + 0.62 * w);
        mark.moveTo(box.left() + 0.36 * w, box.top() + 0.5 * w);
        mark.lineTo(box.left() + 0.5 * w, box.top() + 0.64 * w);
        mark.lineTo(box.left() + 0.64 * w, box.top() + 0.5 * w);
        mark.moveTo(box.left() + 0.34 * w, box.top() + 0.74 * w);
        mark.lineTo(box.left() + 0.66 * w, box.top() + 0.74 * w);
    }
    painter.drawPath(mark);
}

} // namespace

_TableHeader::_TableHeader(const QString &fontType, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DownloadTableHeader"));
    const QFont font = DownloadCenterStyle::bodyStyle(fontType, 14).font;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *name = textLabel(QStringLiteral("文件名称"), font, kGrey, this);
    auto *size = textLabel(QStringLiteral("文件大小"), font, kGrey, this);
    auto *status = textLabel(QStringLiteral("下载状态"), font, kGrey, this);
    // These widths match the row's size and status columns, so the titles sit over their columns.
    size->setFixedWidth(kSizeColumn);
    status->setFixedWidth(kStatusColumn);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name, 1);
    row->addWidget(size);
    row->addWidget(status);
}

_TableRow::_TableRow(DownloadFolderGroup group, const QString &fontType,
                     std::function<void(const DownloadFolderGroup &)> onTap, QWidget *parent)
    : QWidget(parent), _group(std::move(group)), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("DownloadTableRow"));
    setAccessibleName(_group.displayTitle());
    setCursor(Qt::PointingHandCursor);
    Pressable::attach(this, QAccessible::ListItem);
    setFixedHeight(kHeight);
    // The colour is green when complete and grey otherwise. It is fixed here and restyled in
    // setGroup only when completion flips.
    const QColor statusColour = this->statusColour();
    // The title starts empty. elideTitle fills it on the first resize or setGroup.
    _title = textLabel(QString(), DownloadCenterStyle::bodyStyle(fontType, 14).font, QColor(0xFFE8E8E8u), this);
    _size = textLabel(_group.sizeText(), DownloadCenterStyle::bodyStyle(fontType, 13).font, kGrey, this);
    _status = textLabel(_group.statusText(), DownloadCenterStyle::bodyStyle(fontType, 13).font, statusColour, this);
    _size->setFixedWidth(kSizeColumn);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);
    // Reserves the space where paintEvent draws the folder glyph: 12 px margin, then 22 px glyph,
    // then a 10 px gap before the title.
    row->addSpacing(kGlyph + 10);
    row->addWidget(_title, 1);
    row->addWidget(_size);
    auto *status = new QWidget(this);
    status->setFixedWidth(kStatusColumn);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(4);
    statusRow->addStretch(1);
    // This gap is where paintEvent draws the status glyph, 4 px of spacing to the left of the
    // status text.
    statusRow->addSpacing(kStatusGlyph);
    statusRow->addWidget(_status);
    row->addWidget(status);
}

void _TableRow::setGroup(DownloadFolderGroup group)
{
    // Completion is read before the move, so the status colour and repaint happen only when it
    // changes.
    const bool wasComplete = _group.complete();
    _group = std::move(group);
    const QString title = _group.displayTitle();
    // The accessible name is only set when the title actually differs.
    if (accessibleName() != title)
        setAccessibleName(title);
    _size->setText(_group.sizeText());
    _status->setText(_group.statusText());
    if (_group.complete() != wasComplete) {
        DownloadCenterStyle::setTextColour(_status, statusColour());
        update();
    }
    // elideTitle returns early when neither the title nor the width changed, so refilling a row
    // with an equal group does no layout.
    elideTitle();
}

QString _TableRow::titleText() const { return _group.displayTitle(); }
QString _TableRow::sizeText() const { return _size->text(); }
QString _TableRow::statusText() const { return _status->text(); }
QColor _TableRow::statusColour() const { return _group.complete() ? kGreen : kGrey; }

void _TableRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFolderGlyph(painter, QRectF(12, (height() - kGlyph) / 2.0, kGlyph, kGlyph));
    // The label's left edge, mapped into the row, minus the 4 px spacing and the glyph width,
    // lands the glyph in the gap reserved beside the status text.
    const double statusLeft = _status->mapTo(this, QPoint(0, 0)).x() - 4 - kStatusGlyph;
    paintStatusGlyph(painter, QRectF(statusLeft, (height() - kStatusGlyph) / 2.0, kStatusGlyph, kStatusGlyph),
                     _group.complete(), statusColour());
    painter.setPen(QColor(0xFF2A2A2Au));
    // A one-pixel separator along the bottom of the row.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

void _TableRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

void _TableRow::elideTitle()
{
    // The title is cut to the width its column has now.
    const int free = std::max(0, width() - 24 - (kGlyph + 10) - kSizeColumn - kStatusColumn);
    const QString title = _group.displayTitle();
    if (free == _elidedWidth && title == _elidedFrom)
        return;
    _elidedFrom = title;
    _elidedWidth = free;
    _title->setText(_title->fontMetrics().elidedText(title, Qt::ElideRight, free));
}

void _TableRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the row fires the tap. Releasing outside lets a press be
    // cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap(_group);
    QWidget::mouseReleaseEvent(event);
}

DownloadFolderTable::DownloadFolderTable(const QString &fontType,
                                         std::function<void(const DownloadFolderGroup &)> onRowTap, QWidget *parent)
    : QWidget(parent), _fontType(fontType), _onRowTap(std::move(onRowTap))
{
    setObjectName(QStringLiteral("DownloadFolderTable"));
    // Black is the screen's own fill beneath; the table and its scroll area only hand the colour
    // down, so each pixel is filled once per paint.
    DownloadCenterStyle::inheritBackground(this, Qt::black);
    auto *body = new QWidget(this);
    _stack = new QStackedLayout(body);
    _spinner = new LoadingSpinner(body);
    _empty = textLabel(QStringLiteral("暂无下载项"), DownloadCenterStyle::bodyStyle(fontType, 14).font, kGrey, body);
    _empty->setObjectName(QStringLiteral("DownloadTableEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _scroll = new QScrollArea(body);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long table's scroll bar keeps its black track; only the bar itself takes a style sheet.
    _scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("background: black;"));
    // The row container has no parent here; setWidget hands it to the scroll area.
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("DownloadTableRows"));
    _scroll->setWidget(_list);
    SeeThroughScroll::clearFills(_scroll);
    // The scroll area resizes the container with its viewport. The filter lets placeRows follow
    // those resizes.
    _list->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
    // The order of these three sets the indices 0, 1 and 2 that setGroups, showsSpinner and
    // showsEmptyText rely on.
    _stack->addWidget(_spinner);
    _stack->addWidget(_empty);
    _stack->addWidget(_scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new DownloadPaneHeader(new _TableHeader(fontType), this));
    layout->addWidget(body, 1);
    // A new table starts on the spinner with no groups.
    setGroups({}, true);
}

DownloadFolderTable::~DownloadFolderTable()
{
    // The children go after this object's members: their last resizes and scroll changes must
    // not place rows from a list that is gone.
    _list->removeEventFilter(this);
    disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
}

void DownloadFolderTable::setGroups(const QList<DownloadFolderGroup> &groups, bool loading)
{
    // Loading wins over any groups passed in. Clearing first means placeRows sees a count of 0, so
    // no group keeps a row.
    if (loading || groups.isEmpty()) {
        _groups.clear();
        placeRows();
        _list->setMinimumHeight(0);
        _stack->setCurrentIndex(loading ? 0 : 1);
        return;
    }
    // The screen refills the table on every count pass: the rows in view take their new groups
    // in place, so a pass costs a screenful of rows however long the category is.
    _groups = groups;
    _stack->setCurrentIndex(2);
    // The height is count × 52 px, capped at the widget size limit. For example, 10000 groups need
    // 520000 px, and past about 322000 groups the cap applies.
    const int height = int(std::min<qsizetype>(_groups.size() * qsizetype(_TableRow::kHeight), QWIDGETSIZE_MAX));
    _list->setMinimumHeight(height);
    // The container is resized at once so placeRows reads the current viewport width. Its height
    // never falls below the viewport.
    _list->resize(_scroll->viewport()->width(), std::max(height, _scroll->viewport()->height()));
    placeRows();
}

void DownloadFolderTable::placeRows()
{
    const int count = int(_groups.size());
    // The range depends on the scroll position, viewport height, row height and group count. It is
    // stored so rows() and firstRowIndex() report the same rows.
    _range = VisibleRows::of(_scroll->verticalScrollBar()->value(), _scroll->viewport()->height(), _TableRow::kHeight,
                             count);
    // The width is read once and shared by every row placed in this pass.
    const int width = _list->width();
    _rows.update({
        .range = _range,
        .count = count,
        .make = [this](int index) { return new _TableRow(_groups[index], _fontType, _onRowTap, _list); },
        .place =
            [this, width](_TableRow *row, int index, bool) {
                // A count pass may have changed the group of a row that kept its place.
                row->setGroup(_groups[index]);
                // Rows sit at fixed offsets in the container; for example, group 10 starts at y =
                // 520.
                row->setGeometry(0, index * _TableRow::kHeight, width, _TableRow::kHeight);
            },
        .focusOf = {},
    });
}

bool DownloadFolderTable::eventFilter(QObject *watched, QEvent *event)
{
    // The event still goes on to the base filter, so the container handles its own resize as
    // usual.
    if (watched == _list && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

bool DownloadFolderTable::showsSpinner() const { return _stack->currentIndex() == 0; }
bool DownloadFolderTable::showsEmptyText() const { return _stack->currentIndex() == 1; }
