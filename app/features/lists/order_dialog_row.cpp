/*
 * A reusable row widget: a painted list icon, an elided name, a work count and an add button whose
 * click is forwarded as addClicked. setList may be called again at any time to show another list;
 * it keeps the full name and re-cuts it, and so does every resize, so the ellipsis always fits the
 * label's current width. The row holds no list id: the dialog maps the row back to its list when
 * the button is clicked.
 */
#include "features/lists/order_dialog_row.h"

#include "commons/ui/plain_tool_tip.h"
#include "widgets/styled_dialog_styles.h"
#include "widgets/decorative_accessible.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconWidth = 48;

// The list icon: a sheet with three lines and a corner tab, drawn so it is sharp at any scale.
QPixmap listIcon(qreal ratio)
{
    QPixmap pixmap(QSize(kIconWidth, kIconWidth) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xF2, 0xF2));
    // A light rounded square inset 4 units on each side, then three bullet lines at y 16, 24 and
    // 32, each a dot at x 15 and a stroke from x 20 to 33.
    p.drawRoundedRect(QRectF(4, 4, 40, 40), 9, 9);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const qreal y = 16 + i * 8;
        p.drawPoint(QPointF(15, y));
        p.drawLine(QPointF(20, y), QPointF(33, y));
    }
    return pixmap;
}

} // namespace

OrderDialogRow::OrderDialogRow(const QString &name, qint64 count, const QString &fontType, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("orderDialogRow"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#orderDialogRow { background: white; border-bottom: 1px solid #EEEEEE; }"));

    auto *icon = new QLabel(this);
    // The ratio is read once, at construction.
    icon->setPixmap(listIcon(devicePixelRatioF()));
    icon->setFixedWidth(kIconWidth);
    DecorativeAccessible::mark(icon);

    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("orderDialogRowName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setFont(dialogFont(fontType, 15, QFont::DemiBold));
    _name->setStyleSheet(QStringLiteral("color: #1F1F1F; background: transparent;"));
    // Ignored for width so a long name never widens the row; the 40 px minimum keeps some text
    // visible.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _name->setMinimumWidth(40);

    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("orderDialogRowCount"));
    _count->setTextFormat(Qt::PlainText);
    _count->setFont(dialogFont(fontType, 12, QFont::Normal));
    _count->setStyleSheet(QStringLiteral("color: #888888; background: transparent;"));

    _add = new QPushButton(QStringLiteral("加入清单"), this);
    _add->setObjectName(QStringLiteral("orderDialogAddButton"));
    _add->setAccessibleName(QStringLiteral("加入清单"));
    _add->setCursor(Qt::PointingHandCursor);
    _add->setStyleSheet(styledDialogFilledButtonStyle()
                        + QStringLiteral("QPushButton { min-height: 34px; max-height: 34px; padding: 0 14px; }"));
    _add->setFont(styledDialogButtonTextStyle(fontType));
    // Forwarded signal to signal: the row knows nothing of its list.
    connect(_add, &QPushButton::clicked, this, &OrderDialogRow::addClicked);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(_name);
    texts->addWidget(_count);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(_add, 0, Qt::AlignVCenter);
    // The first contents go through the same path as later ones.
    setList(name, count);
}

void OrderDialogRow::setList(const QString &name, qint64 count)
{
    _fullName = name;
    _name->setAccessibleName(name);
    _name->setToolTip(plainToolTip(name));
    const QString countText = QString::number(count) + QStringLiteral("个作品");
    _count->setText(countText);
    _count->setAccessibleName(countText);
    _elideName();
}

void OrderDialogRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _elideName();
}

void OrderDialogRow::_elideName()
{
    // A label not laid out yet may be narrower than 40 px; the floor still gives it a short cut
    // text until the resize re-cuts it.
    const int width = qMax(_name->width(), 40);
    _name->setText(_name->fontMetrics().elidedText(_fullName, Qt::ElideRight, width));
}
