#include "commons/platform/method_channel.h"

#include <QFuture>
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
    static ChannelRegistry *registry = new ChannelRegistry();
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
    _handlers.clear();
    _registrations.clear();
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
