#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class AppToastBubble;
class QWidget;

// The toasts that show over a window after a given moment. A toast is told apart from the ones
// already showing by its bubble, not by how many bubbles there are: an older toast that times out
// while a new one comes would leave the count where it was.
class ToastWatch final
{
public:
    // Takes note of the toasts showing now; only later ones count.
    explicit ToastWatch(const QWidget *window);

    // The messages of the toasts shown since the watch was made, oldest first.
    QStringList newTexts() const;
    // Waits for one more toast than next() has given so far and gives its message; empty when
    // none comes within timeoutMs.
    QString next(int timeoutMs = 20000);

private:
    QList<AppToastBubble *> _newBubbles() const;

    const QWidget *_window;
    QList<QPointer<AppToastBubble>> _before;
    QList<QPointer<AppToastBubble>> _given;
};
