#pragma once

#include "features/downloads/download_center_action_icon_kind.h"

#include <QAbstractButton>
#include <functional>

class QLabel;
class DownloadCenterActionIcon;

// An outlined pill (36 px high, as wide as its content) with a glyph and a label; it lights up
// faintly while hovered or pressed and is always enabled.
class DownloadCenterActionButton final : public QAbstractButton
{
    Q_OBJECT
public:
    DownloadCenterActionButton(const QString &label, DownloadCenterActionIconKind kind, std::function<void()> onPressed,
                               const QString &fontType, QWidget *parent = nullptr);

    DownloadCenterActionIconKind kind() const;
    QSize sizeHint() const override;
    bool lit() const { return underMouse() || isDown(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    DownloadCenterActionIcon *_icon;
    QLabel *_label;
};
