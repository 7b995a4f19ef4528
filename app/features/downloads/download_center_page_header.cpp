/*
 * Lays out a page header by hand rather than with a layout. The title spans the full width in a 44
 * px band below a top inset of 4 % of the window height. The back button sits centred vertically
 * in that band, 1.5 % of the window width from the left, and 15 px are kept below. followWindow
 * recomputes all of this at construction, on resize, on show and on reparenting.
 */
#include "features/downloads/download_center_page_header.h"

#include "features/downloads/download_center_back_button.h"
#include "features/downloads/download_center_style.h"
#include "widgets/styled_dialog_styles.h"

#include <QEvent>
#include <QLabel>

namespace {

constexpr int kBand = 44;
constexpr int kGapBelow = 15;

int topInset(const QWidget *widget) { return int(widget->window()->height() * 0.04); }

} // namespace

DownloadCenterPageHeader::DownloadCenterPageHeader(const QString &fontType, const QString &title,
                                                   std::function<void()> onBack, QWidget *parent)
    : QWidget(parent), _title(new QLabel(title, this)), _back(new DownloadCenterBackButton(std::move(onBack), this))
{
    setObjectName(QStringLiteral("DownloadCenterPageHeader"));
    _title->setObjectName(QStringLiteral("DownloadPageTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    DownloadCenterStyle::setTextColour(_title, Qt::white);
    setFontType(fontType);
    followWindow();
}

QString DownloadCenterPageHeader::title() const { return _title->text(); }

void DownloadCenterPageHeader::setFontType(const QString &fontType)
{
    _title->setFont(dialogFont(fontType, 28, QFont::Normal));
}

void DownloadCenterPageHeader::followWindow()
{
    const int top = topInset(this);
    // Example: a 1000 by 800 window gives a top inset of 32 and a height of 91; a back button of
    // side 40 lands at x 15, y 34.
    setFixedHeight(top + kBand + kGapBelow);
    _title->setGeometry(0, top, width(), kBand);
    const int side = int(_back->buttonSize());
    // Integer division: an odd gap between band and button puts the extra pixel below the button.
    _back->setGeometry(int(window()->width() * 0.015), top + (kBand - side) / 2, side, side);
}

void DownloadCenterPageHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followWindow();
}

bool DownloadCenterPageHeader::event(QEvent *event)
{
    // The insets follow the window, which may change size without this widget changing width.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        followWindow();
    return QWidget::event(event);
}
