/*
 * Builds the download center's top bar as one row: the back button, the title, and a scroll area
 * holding the caller's actions widget, which takes the leftover width. The actions widget keeps
 * its own size, and the area's hidden horizontal scroll bar is moved to its maximum whenever its
 * range changes, so surplus actions are cut at the left. followWindow recomputes the top margin
 * and fixed height from the window height; it runs at construction, on resize and on show.
 */
#include "features/downloads/download_center_header.h"

#include "features/downloads/download_center_back_button.h"
#include "features/downloads/download_center_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kRowHeight = 44;

} // namespace

DownloadCenterHeader::DownloadCenterHeader(const QString &fontType, std::function<void()> onBack, QWidget *actions,
                                           QWidget *parent)
    : QWidget(parent), _back(new DownloadCenterBackButton(std::move(onBack), this)),
      _title(new QLabel(QStringLiteral("下载中心"), this)), _actions(new QScrollArea(this))
{
    setObjectName(QStringLiteral("DownloadCenterHeader"));
    const DownloadCenterStyle::TextStyle title = DownloadCenterStyle::titleStyle(fontType, 22);
    _title->setObjectName(QStringLiteral("DownloadCenterTitle"));
    _title->setFont(title.font);
    DownloadCenterStyle::setTextColour(_title, Qt::white);

    _actions->setObjectName(QStringLiteral("DownloadCenterActions"));
    _actions->setFrameShape(QFrame::NoFrame);
    _actions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _actions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _actions->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DownloadCenterStyle::fillBackground(_actions, Qt::transparent);
    _actions->setAutoFillBackground(false);
    // With resizing off, the actions keep their natural width and scroll instead of being
    // squeezed.
    _actions->setWidgetResizable(false);
    if (actions) {
        // Sizing the actions before they are handed over gives the area their natural size from
        // the start.
        actions->adjustSize();
        _actions->setWidget(actions);
    }
    // Anchored at the right end: what does not fit is cut at the left.
    connect(_actions->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { _actions->horizontalScrollBar()->setValue(max); });

    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->addWidget(_back);
    row->addWidget(_title);
    row->addWidget(_actions, 1);
    followWindow();
}

void DownloadCenterHeader::followWindow()
{
    // Example: a window 900 px high gives a top margin of 36 and a fixed height of 80.
    const int top = int(window()->height() * 0.04);
    layout()->setContentsMargins(0, top, 0, 0);
    setFixedHeight(top + kRowHeight);
}

void DownloadCenterHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followWindow();
}

void DownloadCenterHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followWindow();
}
