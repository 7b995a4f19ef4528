#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class AppToastBubble;

// A layer over the whole window that shows toast bubbles above everything and lets every
// mouse event through. One per window, made on first use.
class ToastOverlay final : public QWidget
{
    Q_OBJECT
public:
    static ToastOverlay *forWindow(QWidget *window);

    // The bubble goes away after durationMs.
    AppToastBubble *showBubble(AppToastBubble *bubble, int durationMs);
    QList<AppToastBubble *> bubbles() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ToastOverlay(QWidget *window);
    void relayout();
};
