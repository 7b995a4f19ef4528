#pragma once

#include "commons/ui/keyed_rows.h"
#include "features/compare/artwork_compare_item.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class ArtworkComparePickerCard;

// The overlay in which two or three works are ticked from the candidates. Its backdrop closes it
// only once armed, 500 ms after its first frame, so the tap that opened it cannot also close it.
class ArtworkComparePicker final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kArmMs = 500;

    ArtworkComparePicker(QList<ArtworkCompareItem> candidates, QList<ArtworkCompareItem> selected,
                         std::function<void(QList<ArtworkCompareItem>)> onConfirm, std::function<void()> onCancel,
                         std::optional<QString> message, QWidget *parent = nullptr);
    ~ArtworkComparePicker() override;

    const QList<ArtworkCompareItem> &draft() const { return _draft; }
    bool barrierArmed() const { return _barrierArmed; }
    // The message shown now, if any.
    std::optional<QString> shownMessage() const;
    int gridColumns() const;
    QFrame *panel() const { return _panel; }
    QScrollArea *gridScroll() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _toggle(const ArtworkCompareItem &item);
    void _confirm();
    void _onBarrierTap();

    bool _isSelected(const ArtworkCompareItem &item) const;
    void rebuild();
    void placePanel();
    void layoutGrid();
    // Gives the cards in view (and a row or two beyond) their candidates and places them.
    void placeCards();

    QList<ArtworkCompareItem> _candidates;
    QList<ArtworkCompareItem> _draft;
    std::function<void(QList<ArtworkCompareItem>)> _onConfirm;
    std::function<void()> _onCancel;
    std::optional<QString> _message;
    std::optional<QString> _localMessage;
    bool _barrierArmed = false;
    bool _armScheduled = false;
    QTimer _armTimer;

    QFrame *_panel;
    QLabel *_count;
    QLabel *_messageLabel;
    QScrollArea *_scroll;
    QWidget *_grid;
    // A shop can offer hundreds of candidates: cards are made for the rows in view only, and a
    // card stays on its candidate while it is in view, so a scroll rebinds only the cards that
    // left the view.
    KeyedRows<ArtworkComparePickerCard> _cards;
    double _cellWidth = 1;
    double _cellHeight = 1;
};
