#pragma once

#include <QFocusFrame>

// The ring around the control that holds the keyboard focus, drawn over it in the app's own
// colours: white with a dark edge, so it shows on photos and on light pages alike. A focus frame
// stays out of the accessibility tree and lets clicks through.
class FocusRing final : public QFocusFrame
{
    Q_OBJECT
public:
    // Starts the one ring of the application, which follows the focus onto every Pressable.
    static void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusRing();
    static void onFocusChanged(QWidget *now);
};
