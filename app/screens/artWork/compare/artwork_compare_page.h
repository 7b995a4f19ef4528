#pragma once

#include "screens/artWork/compare/artwork_compare_item.h"

#include <QList>
#include <QWidget>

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

private:
    QList<ArtworkCompareItem> _selected;
    QList<ArtworkCompareItem> _candidates;
};
