#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>

// The bridge between the library and the host: the library calls a named channel, and the handler
// that the host registered for that name answers later on the main thread.

enum class ChannelStatus { ok, missingPlugin, error };

struct ChannelResult
{
    ChannelStatus status = ChannelStatus::ok;
    QVariant value;
    QString error;

    bool isOk() const { return status == ChannelStatus::ok; }
    static ChannelResult success(QVariant value = {}) { return {ChannelStatus::ok, std::move(value), {}}; }
    static ChannelResult failure(QString error) { return {ChannelStatus::error, {}, std::move(error)}; }
    static ChannelResult missing(const QString &channel)
    {
        return {ChannelStatus::missingPlugin, {}, QStringLiteral("missing plug-in: ") + channel};
    }
};

// One handler per channel name. It may do its work on any thread and call reply once from any
// thread; the caller resumes on its own (main) thread. A reply that is dropped without being
// called answers the caller with an error, so no call waits forever.
class ChannelHandler
{
public:
    using Reply = std::function<void(ChannelResult)>;
    virtual ~ChannelHandler() = default;
    virtual void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) = 0;
};

// The process-wide table of channel handlers, filled by the host at start-up.
class ChannelRegistry final
{
public:
    struct Registration
    {
        QString pluginKey;
        QString channel;
    };

    static ChannelRegistry &instance();

    // Replaces any handler registered before under the same channel name.
    void registerHandler(const QString &channel, std::shared_ptr<ChannelHandler> handler,
                         const QString &pluginKey = {});
    void removeHandler(const QString &channel);
    std::shared_ptr<ChannelHandler> handler(const QString &channel) const;
    // Every registration in the order it was made.
    QList<Registration> registrations() const;
    void clear();

    ChannelRegistry() = default;
    ChannelRegistry(const ChannelRegistry &) = delete;
    ChannelRegistry &operator=(const ChannelRegistry &) = delete;

private:
    std::map<QString, std::shared_ptr<ChannelHandler>> _handlers;
    QList<Registration> _registrations;
};

class MethodChannel final
{
public:
    explicit MethodChannel(QString name, ChannelRegistry *registry = nullptr);

    const QString &name() const { return _name; }
    // Answers missingPlugin when no handler is registered for this channel.
    QCoro::Task<ChannelResult> invokeMethod(QString method, QVariantMap args = {}) const;

private:
    QString _name;
    ChannelRegistry *_registry;
};
