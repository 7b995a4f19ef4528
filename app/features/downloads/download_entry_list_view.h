#pragma once

#include "features/downloads/download_entry.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QStaticText>

class DownloadLiveState;

// The rows of a download page. Paints only the rows in view, in the live state's order, reading
// each row's pill and subtitle from the live maps when drawn, so progress needs no rebuild.
// Scrolling on past the top (wheel or drag) asks for a refresh.
class DownloadEntryListView final : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    // How far past the top a wheel or a drag must go to ask for a refresh.
    static constexpr int kPullDistance = 80;

    DownloadEntryListView(const DownloadEntryList *entries, DownloadLiveState *live, bool showCategory,
                          QWidget *parent = nullptr);

    void setFonts(const QFont &title, const QFont &subtitle, const QFont &pill);
    void setDots(int dots) { _dots = dots; }
    // The list changed length or order: scroll range and repaint.
    void entriesChanged();
    void setRefreshing(bool refreshing);
    bool refreshing() const { return _refreshing; }
    // Row texts as drawn, for checks: title, subtitle and pill text of the n-th row in order.
    struct RowText
    {
        QString title;
        QString subtitle;
        QString pill;
    };
    RowText rowText(int position);
    int paintPasses() const { return _paintPasses; }
    // The longest paint since the last reset, re-sort included; for the benchmark.
    qint64 longestPaintNs() const { return _longestPaintNs; }
    void resetPaintStats() { _longestPaintNs = 0; _paintPasses = 0; }

Q_SIGNALS:
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateScrollRange();
    void pulled(int distance);
    void paintRow(QPainter &painter, const DownloadEntry &entry, const QRect &rect);
    void paintRefreshIndicator(QPainter &painter);

    // Texts cut to a width and laid out once: a flood of progress repaints the same rows many
    // times a second, and shaping their texts anew each time was most of a repaint.
    struct CutTexts
    {
        const QFont *font = nullptr;
        int width = -1;
        QHash<QString, QStaticText> byText;
    };
    static const QStaticText &cutText(CutTexts &cache, const QString &text, int width);
    static void drawCut(QPainter &painter, const QRect &rect, Qt::Alignment alignment, const QStaticText &text);
    void forgetCutTexts();

    const DownloadEntryList *_entries;
    DownloadLiveState *_live;
    bool _showCategory;
    QFont _titleFont;
    QFont _subtitleFont;
    QFont _pillFont;
    int _dots = 0;
    bool _refreshing = false;
    int _wheelPull = 0;
    std::optional<int> _dragStartY;
    int _paintPasses = 0;
    qint64 _longestPaintNs = 0;
    CutTexts _titles{.font = &_titleFont, .width = -1, .byText = {}};
    CutTexts _subtitles{.font = &_subtitleFont, .width = -1, .byText = {}};
    CutTexts _pills{.font = &_pillFont, .width = -1, .byText = {}};
};
