#pragma once

// The mark both start-up programs print: "frame" once the first paint of the watched widget (any
// widget when no name is given) has returned, then the process ends at once, so that what comes
// after the first frame is not measured. Header-only: the bare window links Qt alone.
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(QString objectName = {}) : _name(std::move(objectName)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && (_name.isEmpty() || watched->objectName() == _name)) {
            _seen = true;
            // Printed once the paint under way has returned.
            QTimer::singleShot(0, [] {
                std::printf("frame\n");
                std::fflush(stdout);
                _exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString _name;
    bool _seen = false;
};
