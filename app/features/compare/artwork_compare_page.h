#pragma once

#include "features/compare/artwork_compare_item.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ArtworkComparePane;
class ArtworkComparePicker;
class ArtworkCompareStrip;
class LoadingSpinner;
class QLabel;

// The page pushed as route "artWorkCompare": two or three works side by side. It works on its
// own copy of the host's selection; nothing it changes flows back.
class ArtworkComparePage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kRouteName = QStringLiteral("artWorkCompare");

    ArtworkComparePage(QList<ArtworkCompareItem> selected, QList<ArtworkCompareItem> candidates,
                       QWidget *parent = nullptr);

    const QList<ArtworkCompareItem> &selected() const { return _selected; }
    const QList<ArtworkCompareItem> &candidates() const { return _candidates; }
    const QString &shopFolder() const { return _shopFolder; }
    // The pane of each column, in order.
    const QList<ArtworkComparePane *> &panes() const { return _panes; }
    ArtworkComparePicker *picker() const;
    ArtworkCompareStrip *strip() const { return _strip; }
    // Thumbnails per row of each pane's wall for a number of compared works.
    static int wallColumnsFor(int works);

    void closePicker();

Q_SIGNALS:
    void shopFolderResolved();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ArtworkComparePageTestPeer;

    void _openPicker();
    void _remove(const ArtworkCompareItem &item);
    void _applyPicker(const QList<ArtworkCompareItem> &list);

    QCoro::Task<> resolveShopFolder();
    void rebuild();
    void rebuildPanes();
    void placePanes();
    void placeTopBar();

    QList<ArtworkCompareItem> _selected;
    const QList<ArtworkCompareItem> _candidates;
    QString _shopFolder;
    bool _pickerOpen = false;
    std::optional<QString> _pickerMessage;

    QWidget *_topBar;
    ArtworkCompareStrip *_strip;
    QWidget *_paneArea;
    LoadingSpinner *_spinner;
    QLabel *_empty;
    QList<ArtworkComparePane *> _panes;
    QList<QWidget *> _dividers;
    QPointer<ArtworkComparePicker> _picker;
};
