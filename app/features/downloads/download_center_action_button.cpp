/*
 * Builds the outlined pill buttons of the download center. The icon and the label ignore the
 * mouse, so a press anywhere on the pill reaches the button itself, and clicked calls the given
 * callback when one is set. Hover, press and release only trigger a repaint; paintEvent then reads
 * lit() to decide whether to draw the faint fill beneath the outline.
 */
#include "features/downloads/download_center_action_button.h"

#include "features/downloads/download_center_action_icon.h"
#include "features/downloads/download_center_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

DownloadCenterActionButton::DownloadCenterActionButton(const QString &label, DownloadCenterActionIconKind kind,
                                                       std::function<void()> onPressed, const QString &fontType,
                                                       QWidget *parent)
    : QAbstractButton(parent), _icon(new DownloadCenterActionIcon(kind, 16, Qt::white, 1, this)),
      _label(new QLabel(label, this))
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    const DownloadCenterStyle::TextStyle style = DownloadCenterStyle::bodyStyle(fontType, 14, QFont::Normal, Qt::white);
    _label->setFont(style.font);
    _label->setTextFormat(Qt::PlainText);
    DownloadCenterStyle::setTextColour(_label, Qt::white);
    // Without this, clicks on the text would stop at the label and never press the button.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(_icon);
    row->addWidget(_label);
    connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
    // isDown feeds lit(), so the fill must be repainted on every press and release.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

DownloadCenterActionIconKind DownloadCenterActionButton::kind() const { return _icon->kind(); }

QSize DownloadCenterActionButton::sizeHint() const
{
    // The width follows the row layout: 14 and 16 px margins, the 16 px icon, 8 px spacing and the
    // label; the height stays 36.
    return QSize(layout()->sizeHint().width(), 36);
}

void DownloadCenterActionButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void DownloadCenterActionButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void DownloadCenterActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on whole pixels; a radius of half the height
    // (17.5 for 36) makes the ends fully round.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = pill.height() / 2;
    if (lit()) {
        painter.setPen(Qt::NoPen);
        // 8 % white, that is alpha 20.
        painter.setBrush(QColor(255, 255, 255, int(255 * 0.08)));
        painter.drawRoundedRect(pill, radius, radius);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill, radius, radius);
}
