#pragma once

// The marks both start-up programs print: a line once the first paint of the watched widget (any
// widget when no name is given) has returned; the last mark then ends the process at once, so
// that what comes after it is not measured. Header-only: the bare window links Qt alone.
#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

class FirstPaint final : public QObject
{
public:
    explicit FirstPaint(QString objectName = {}, QByteArray line = "frame", bool last = true)
        : _name(std::move(objectName))
        , _line(std::move(line))
        , _last(last)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!_seen && event->type() == QEvent::Paint && (_name.isEmpty() || watched->objectName() == _name)) {
            _seen = true;
            // Printed once the paint under way has returned.
            QTimer::singleShot(0, [line = _line, last = _last] {
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
                if (last)
                    _exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString _name;
    QByteArray _line;
    bool _last;
    bool _seen = false;
};
