#pragma once

#include <QCheckBox>

// An on/off switch: a rounded track (dark when on, light grey with a grey outline when off) with
// a white thumb at the end of the current state. A check box underneath, so it reads and clicks
// as one; the whole track is the tap target.
class SettingsSwitch final : public QCheckBox
{
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};
