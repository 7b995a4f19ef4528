/*
 * Builds the viewer's side controls from four caller callbacks. A row holds the previous button on
 * the left and, on the right, a column with the zoom capsule above the next button. The callbacks
 * are moved into the child widgets that run them. setCounter only forwards to the capsule.
 */
#include "widgets/pic_look_side_nav_cluster.h"

#include "widgets/pic_look_chrome_icon_button.h"
#include "widgets/pic_look_zoom_capsule.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PicLookSideNavCluster::PicLookSideNavCluster(int current, int total, std::function<void()> onPrevious,
                                             std::function<void()> onNext, std::function<void()> onZoomIn,
                                             std::function<void()> onZoomOut, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PicLookSideNavCluster"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    _previous = new PicLookChromeIconButton(PicLookChromeIconKind::previous, std::move(onPrevious),
                                            QStringLiteral("上一张"), 40, this);
    _previous->setObjectName(QStringLiteral("picLookPrevious"));
    row->addWidget(_previous, 0, Qt::AlignBottom);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    _capsule = new PicLookZoomCapsule(current, total, std::move(onZoomIn), std::move(onZoomOut), this);
    column->addWidget(_capsule, 0, Qt::AlignHCenter);
    _next = new PicLookChromeIconButton(PicLookChromeIconKind::next, std::move(onNext), QStringLiteral("下一张"), 40, this);
    _next->setObjectName(QStringLiteral("picLookNext"));
    column->addWidget(_next, 0, Qt::AlignHCenter);
    row->addLayout(column);
    // The column is bottom-aligned like the previous button, so the next button and the previous
    // button end on the same line.
    row->setAlignment(column, Qt::AlignBottom);
    // The fixed size is taken once, after every child exists. It does not follow later changes in
    // the children's sizes.
    setFixedSize(sizeHint());
}

void PicLookSideNavCluster::setCounter(int current, int total) { _capsule->setCounter(current, total); }
