/*
 * Declares one toast bubble, whose style is fixed when it is built and whose text label is a child
 * it owns. maxBubbleWidth also sets the width the text is cut to.
 */
#pragma once

#include "commons/ui/app_toast_style.h"

#include <QWidget>

class QLabel;

// One toast message: a rounded bubble between 160 and 360 px wide.
class AppToastBubble final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minBubbleWidth = 160;
    static constexpr int maxBubbleWidth = 360;

    explicit AppToastBubble(const QString &message, AppToastStyle style = AppToastStyle::warning,
                            QWidget *parent = nullptr);

    QString message() const;
    AppToastStyle style() const { return _style; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppToastStyle _style;
    QLabel *_text = nullptr;
};
