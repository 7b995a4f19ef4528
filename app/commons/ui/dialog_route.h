#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class Route;

// Ties a dialog's content widget to the dialog route that shows it, whoever pushed it: close()
// takes that route off its navigator, and closed() is emitted once when the route ends for any
// reason (close button, barrier click, the opener removing it). A content deleted without its
// route ending does its own clean-up.
class DialogRoute final : public QObject
{
    Q_OBJECT
public:
    explicit DialogRoute(QWidget *content);

    // Removes the route showing the content; nothing when it is not shown (or no more).
    void close();
    bool isClosed() const { return _closed; }

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _watchRoute();
    void _finish();

    QPointer<QWidget> _content;
    QPointer<Route> _route;
    bool _closed = false;
};
