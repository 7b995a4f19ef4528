/*
 * Paints a check box as a fixed 40×24 switch whose thumb sits at the right when checked and at the
 * left otherwise.
 */
#include "features/settings/settings_switch.h"

#include <QPainter>

namespace {

constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 24;
constexpr int kThumbInset = 3;

} // namespace

SettingsSwitch::SettingsSwitch(QWidget *parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const { return {kTrackWidth, kTrackHeight}; }

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track stays 40×24 and centred even when a layout gives the widget more room.
    const QRectF track = QRectF(0, 0, kTrackWidth, kTrackHeight).translated((width() - kTrackWidth) / 2.0,
                                                                            (height() - kTrackHeight) / 2.0);
    const bool on = isChecked();
    const qreal radius = kTrackHeight / 2.0;
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1A, 0x1A, 0x1A));
    } else {
        p.setPen(QPen(QColor(0xD1, 0xD1, 0xD6), 1));
        p.setBrush(QColor(0xE5, 0xE5, 0xEA));
    }
    // Inset by half a pixel so the 1 px outline of the off state lies fully inside the track.
    p.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    // The thumb diameter is 24 − 2·3 = 18, so its x offset on the track is 3 when off and 40 − 3 −
    // 18 = 19 when on.
    const qreal thumb = kTrackHeight - 2 * kThumbInset;
    const qreal x = on ? track.right() - kThumbInset - thumb : track.left() + kThumbInset;
    p.setPen(Qt::NoPen);
    // A faint disc 0.8 px lower serves as a shadow under the thumb. A disabled switch gets a grey
    // thumb instead of a white one.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(QRectF(x, track.top() + kThumbInset + 0.8, thumb, thumb));
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xF2, 0xF2, 0xF2));
    p.drawEllipse(QRectF(x, track.top() + kThumbInset, thumb, thumb));
}
