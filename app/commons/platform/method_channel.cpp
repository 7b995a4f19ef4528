#include "commons/platform/method_channel.h"

#include "commons/async_completer.h"

#include <QCoreApplication>
#include <QFuture>
#include <QTimer>
#include <algorithm>
#include <QMutex>
#include <QPromise>
#include <exception>
#include <qcoro/qcorofuture.h>

namespace {

// Shared by every copy of one call's reply callback; the last copy to go answers the call if
// the handler never did.
class PendingReply
{
public:
    PendingReply() { _promise.start(); }
    ~PendingReply() { complete(ChannelResult::failure(QStringLiteral("channel handler dropped the call"))); }

    QFuture<ChannelResult> future() { return _promise.future(); }

    void complete(ChannelResult result)
    {
        QMutexLocker lock(&_mutex);
        if (_done)
            return;
        _done = true;
        _promise.addResult(std::move(result));
        _promise.finish();
    }

private:
    QMutex _mutex;
    bool _done = false;
    QPromise<ChannelResult> _promise;
};

} // namespace

ChannelRegistry &ChannelRegistry::instance()
{
    static ChannelRegistry *registry = [] {
        // The handlers run threads of their own and hold system services (the recorder holds the
        // sound server and may be recording). They end while the application object still
        // stands, first thing when it is destroyed: a recording is then finished whole, and no
        // sound-server client is left to be torn down after main has returned.
        qAddPostRoutine([] { ChannelRegistry::instance().clear(); });
        return new ChannelRegistry();
    }();
    return *registry;
}

void ChannelRegistry::registerHandler(const QString &channel, std::shared_ptr<ChannelHandler> handler,
                                      const QString &pluginKey)
{
    _handlers[channel] = std::move(handler);
    _registrations.append({pluginKey, channel});
}

void ChannelRegistry::removeHandler(const QString &channel) { _handlers.erase(channel); }

std::shared_ptr<ChannelHandler> ChannelRegistry::handler(const QString &channel) const
{
    const auto it = _handlers.find(channel);
    return it == _handlers.end() ? nullptr : it->second;
}

QList<ChannelRegistry::Registration> ChannelRegistry::registrations() const { return _registrations; }

void ChannelRegistry::clear()
{
    // Taken out first: a handler that ends may still look at the registry.
    const auto handlers = std::exchange(_handlers, {});
    _registrations.clear();
    _noticeListeners->clear();
}

void ChannelRegistry::setNoticeListener(const QString &channel, NoticeListener listener)
{
    if (listener)
        (*_noticeListeners)[channel] = std::move(listener);
    else
        _noticeListeners->erase(channel);
}

void ChannelRegistry::sendNotice(const QString &channel, const QString &method, const QVariantMap &args)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [weakListeners = std::weak_ptr(_noticeListeners), channel, method, args] {
            const auto listeners = weakListeners.lock();
            if (!listeners)
                return;
            const auto it = listeners->find(channel);
            if (it == listeners->end())
                return;
            const NoticeListener listener = it->second; // the listener may replace itself
            listener(method, args);
        },
        Qt::QueuedConnection);
}

MethodChannel::MethodChannel(QString name, ChannelRegistry *registry)
    : _name(std::move(name))
    , _registry(registry)
{
}

QCoro::Task<ChannelResult> MethodChannel::invokeMethod(QString method, QVariantMap args) const
{
    const QString channel = _name;
    const std::shared_ptr<ChannelHandler> handler = (_registry ? *_registry : ChannelRegistry::instance()).handler(channel);
    if (!handler)
        co_return ChannelResult::missing(channel);

    auto pending = std::make_shared<PendingReply>();
    QFuture<ChannelResult> answer = pending->future();
    try {
        handler->handleMethodCall(method, args, [pending](ChannelResult result) { pending->complete(std::move(result)); });
    } catch (const std::exception &e) {
        pending->complete(ChannelResult::failure(QString::fromUtf8(e.what())));
    } catch (...) {
        pending->complete(ChannelResult::failure(QStringLiteral("channel handler failed")));
    }
    pending.reset();
    co_return co_await answer;
}

QCoro::Task<std::optional<ChannelResult>> MethodChannel::invokeMethodWithin(QString method, QVariantMap args,
                                                                            int limitMs) const
{
    using Outcome = std::optional<ChannelResult>;
    auto outcome = AsyncCompleter<Outcome>::create();
    QTimer::singleShot(std::max(0, limitMs), QCoreApplication::instance(),
                       [outcome] { outcome->complete(std::nullopt); });
    auto relay = [](MethodChannel channel, QString method, QVariantMap args,
                    std::shared_ptr<AsyncCompleter<Outcome>> outcome) -> QCoro::Task<> {
        ChannelResult result = co_await channel.invokeMethod(std::move(method), std::move(args));
        outcome->complete(std::move(result));
    };
    relay(*this, std::move(method), std::move(args), outcome); // not waited for: the limit may win
    co_return co_await outcome->wait();
}

void MethodChannel::setNoticeListener(ChannelRegistry::NoticeListener listener) const
{
    (_registry ? *_registry : ChannelRegistry::instance()).setNoticeListener(_name, std::move(listener));
}
