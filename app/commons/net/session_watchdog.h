#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

// Probes the session whenever the application becomes active again or its window gains focus,
// besides the session monitor's regular ticks.
class SessionWatchdog final : public QObject
{
    Q_OBJECT
public:
    static SessionWatchdog &instance();

    // Only the first start after creation or after stop() registers and probes once.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    bool isStarted() const { return _started; }

private:
    SessionWatchdog() = default;
    void _probe();

    bool _started = false;
    QMetaObject::Connection _lifecycle;
    QMetaObject::Connection _focus;
};
