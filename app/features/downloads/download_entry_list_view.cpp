/*
 * Paints a list of download entries as fixed-height rows in a scroll area, reading the list
 * through a pointer and asking the live state for the row order, each subtitle and the status
 * pill. Each paint pass draws only the rows the viewport touches, and elided texts are cached as
 * prepared static texts, one cache per column, keyed by text and dropped when the width or fonts
 * change. The owner must call entriesChanged after the list changes so the scroll range follows
 * its size. Pulling down at the top, by wheel or by drag, past kPullDistance emits
 * refreshRequested unless a refresh is already shown. Paint passes are counted and the longest one
 * is kept in nanoseconds.
 */
#include "features/downloads/download_entry_list_view.h"

#include "features/downloads/download_live_state.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

const QColor kTitleColour = Qt::white;
const QColor kSubtitleColour = QColor(0xFFAAAAAAu);
// Gap both before the row's text and after its pill.
constexpr int kSidePadding = 16;
// Enough for every row of a large catalogue; past it the cache starts over rather than grow.
constexpr qsizetype kMaxCutTexts = 20000;

} // namespace

DownloadEntryListView::DownloadEntryListView(const DownloadEntryList *entries, DownloadLiveState *live,
                                             bool showCategory, QWidget *parent)
    : QAbstractScrollArea(parent), _entries(entries), _live(live), _showCategory(showCategory)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Each pass first fills the whole viewport black, so Qt need not clear it beforehand.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(kRowHeight / 2);
    // Rows are placed relative to the scroll value, so every scroll must repaint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    _subtitleFont.setPixelSize(12);
    _pillFont.setPixelSize(12);
}

void DownloadEntryListView::setFonts(const QFont &title, const QFont &subtitle, const QFont &pill)
{
    _titleFont = title;
    _subtitleFont = subtitle;
    _pillFont = pill;
    forgetCutTexts();
    viewport()->update();
}

void DownloadEntryListView::entriesChanged()
{
    updateScrollRange();
    viewport()->update();
}

void DownloadEntryListView::setRefreshing(bool refreshing)
{
    if (_refreshing == refreshing)
        return;
    _refreshing = refreshing;
    viewport()->update();
}

void DownloadEntryListView::updateScrollRange()
{
    // The range ends where the last row meets the viewport's bottom, and is zero when all rows
    // fit.
    const int content = int(_entries->size()) * kRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void DownloadEntryListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

DownloadEntryListView::RowText DownloadEntryListView::rowText(int position)
{
    // Positions index the live state's order, a list of indexes into the entries; a position
    // outside it gives an empty RowText.
    const std::vector<int> &order = _live->ordered(*_entries);
    if (position < 0 || std::size_t(position) >= order.size())
        return {};
    const DownloadEntry &entry = (*_entries)[order[std::size_t(position)]];
    return {entry.name, _live->subtitle(entry, _showCategory), _live->pill(entry, _dots).text};
}

void DownloadEntryListView::paintEvent(QPaintEvent *)
{
    ++_paintPasses;
    QElapsedTimer took;
    took.start();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<int> &order = _live->ordered(*_entries);
    const int offset = verticalScrollBar()->value();
    // Rows touched by the viewport; last is clamped to the final position, so an empty list gives
    // last -1 and nothing is painted.
    const int first = offset / kRowHeight;
    const int last = std::min<int>(int(order.size()) - 1, (offset + viewport()->height()) / kRowHeight);
    for (int position = first; position <= last; ++position) {
        const QRect rect(0, position * kRowHeight - offset, viewport()->width(), kRowHeight);
        paintRow(painter, (*_entries)[order[std::size_t(position)]], rect);
    }
    if (_refreshing)
        paintRefreshIndicator(painter);
    painter.end();
    _longestPaintNs = std::max(_longestPaintNs, took.nsecsElapsed());
}

void DownloadEntryListView::forgetCutTexts()
{
    // Prepared texts keep the font they were laid out with, so a font change must drop them all.
    for (CutTexts *cache : {&_titles, &_subtitles, &_pills}) {
        cache->byText.clear();
        cache->width = -1;
    }
}

const QStaticText &DownloadEntryListView::cutText(CutTexts &cache, const QString &text, int width)
{
    // A cache holds texts cut for one width only; any other width, as after a resize, empties it.
    if (cache.width != width) {
        cache.byText.clear();
        cache.width = width;
    }
    auto it = cache.byText.find(text);
    if (it != cache.byText.end())
        return *it;
    // Past kMaxCutTexts the whole cache is dropped rather than single texts evicted.
    if (cache.byText.size() >= kMaxCutTexts)
        cache.byText.clear();
    // A negative width keeps the text whole, as the pills use; otherwise it is elided at the right
    // to fit.
    QStaticText cut(width < 0 ? text : QFontMetrics(*cache.font).elidedText(text, Qt::ElideRight, width));
    cut.setTextFormat(Qt::PlainText);
    cut.setPerformanceHint(QStaticText::AggressiveCaching);
    cut.prepare(QTransform(), *cache.font);
    // The reference points into the hash, so it holds only until the next cutText call on this
    // cache.
    return *cache.byText.insert(text, cut);
}

void DownloadEntryListView::drawCut(QPainter &painter, const QRect &rect, Qt::Alignment alignment,
                                    const QStaticText &text)
{
    const QSizeF size = text.size();
    // Only horizontal centring is honoured; the text is always centred vertically.
    const double x = alignment & Qt::AlignHCenter ? rect.x() + (rect.width() - size.width()) / 2 : rect.x();
    const double y = rect.y() + (rect.height() - size.height()) / 2;
    painter.drawStaticText(QPointF(x, y), text);
}

void DownloadEntryListView::paintRow(QPainter &painter, const DownloadEntry &entry, const QRect &rect)
{
    const DownloadLiveState::Pill pill = _live->pill(entry, _dots);
    const QFontMetrics pillMetrics(_pillFont);
    const QStaticText &pillText = cutText(_pills, pill.text, -1);
    // The pill is its text plus 10 px on each side and 5 px above and below, kSidePadding from the
    // right edge and centred on the row.
    const int pillWidth = pillMetrics.horizontalAdvance(pill.text) + 20;
    const int pillHeight = pillMetrics.height() + 10;
    const QRect pillRect(rect.right() - kSidePadding - pillWidth, rect.center().y() - pillHeight / 2, pillWidth,
                         pillHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pill.colour);
    painter.drawRoundedRect(pillRect, 12, 12);
    painter.setPen(Qt::white);
    painter.setFont(_pillFont);
    drawCut(painter, pillRect, Qt::AlignCenter, pillText);

    // Example: a row 400 px wide (right() is 399) with an 80 px pill puts the pill's left at 399 -
    // 16 - 80 = 303, leaving 303 - 16 - 12 = 275 px for the texts.
    const int textWidth = std::max(0, pillRect.left() - kSidePadding - 12 - rect.left());
    const QRect titleRect(rect.left() + kSidePadding, rect.top() + 8, textWidth, rect.height() / 2 - 6);
    const QRect subtitleRect(titleRect.left(), rect.top() + rect.height() / 2 + 2, textWidth, rect.height() / 2 - 10);
    painter.setFont(_titleFont);
    painter.setPen(kTitleColour);
    drawCut(painter, titleRect, Qt::AlignLeft | Qt::AlignVCenter, cutText(_titles, entry.name, textWidth));
    painter.setFont(_subtitleFont);
    painter.setPen(kSubtitleColour);
    const QString subtitle = _live->subtitle(entry, _showCategory);
    drawCut(painter, subtitleRect, Qt::AlignLeft | Qt::AlignVCenter, cutText(_subtitles, subtitle, textWidth));
}

void DownloadEntryListView::paintRefreshIndicator(QPainter &painter)
{
    const QRectF circle(viewport()->width() / 2.0 - 12, 12, 24, 24);
    QPen pen(Qt::white, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs 270 degrees
    // clockwise, leaving a quarter open.
    painter.drawArc(circle, 90 * 16, -270 * 16);
}

void DownloadEntryListView::pulled(int distance)
{
    // Shorter pulls, and any pull while a refresh shows, do nothing.
    if (distance < kPullDistance || _refreshing)
        return;
    // Resetting both trackers makes one gesture emit once; a drag must be pressed again to pull
    // again.
    _wheelPull = 0;
    _dragStartY.reset();
    Q_EMIT refreshRequested();
}

void DownloadEntryListView::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (verticalScrollBar()->value() == 0 && dy > 0) {
        // Upward turns at the top add up at a third of their angle; any other turn resets the pull
        // and scrolls as usual.
        _wheelPull += dy / 3;
        pulled(_wheelPull);
        event->accept();
        return;
    }
    _wheelPull = 0;
    QAbstractScrollArea::wheelEvent(event);
}

void DownloadEntryListView::mousePressEvent(QMouseEvent *event)
{
    // A drag can pull only if it starts with the list at the top.
    if (event->button() == Qt::LeftButton && verticalScrollBar()->value() == 0)
        _dragStartY = event->position().toPoint().y();
    QAbstractScrollArea::mousePressEvent(event);
}

void DownloadEntryListView::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragStartY)
        pulled(event->position().toPoint().y() - *_dragStartY);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void DownloadEntryListView::mouseReleaseEvent(QMouseEvent *event)
{
    _dragStartY.reset();
    QAbstractScrollArea::mouseReleaseEvent(event);
}
