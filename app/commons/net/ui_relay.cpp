#include "commons/net/ui_relay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QPointer>

namespace {

QEvent::Type relayEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

class RelayEvent final : public QEvent
{
public:
    explicit RelayEvent(std::function<void()> fn) : QEvent(relayEventType()), fn(std::move(fn)) {}
    std::function<void()> fn;
};

class Receiver final : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() != relayEventType())
            return QObject::event(event);
        static_cast<RelayEvent *>(event)->fn();
        return true;
    }
};

// The receiver on the application's thread, made on first use from whichever thread comes first.
// It is never deleted, so a thread that posts while the application goes away never posts to a
// deleted object.
QObject *receiver(QCoreApplication *app)
{
    static QMutex mutex;
    static QPointer<QObject> made;
    const QMutexLocker lock(&mutex);
    if (!made || made->thread() != app->thread()) {
        auto *object = new Receiver();
        object->moveToThread(app->thread());
        made = object;
    }
    return made.data();
}

} // namespace

void UiRelay::postUrgent(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QCoreApplication::postEvent(receiver(app), new RelayEvent(std::move(fn)), Qt::HighEventPriority);
}
