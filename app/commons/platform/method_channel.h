#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The bridge between the library and the host: the library calls a named channel, and the handler
// that the host registered for that name answers later on the main thread.

enum class ChannelStatus { ok, missingPlugin, error };

struct ChannelResult
{
    ChannelStatus status = ChannelStatus::ok;
    QVariant value;
    QString error;
    QString code; // the handler's short error code, when it gave one

    bool isOk() const { return status == ChannelStatus::ok; }
    static ChannelResult success(QVariant value = {}) { return {ChannelStatus::ok, std::move(value), {}, {}}; }
    static ChannelResult failure(QString error) { return {ChannelStatus::error, {}, std::move(error), {}}; }
    static ChannelResult errorReply(QString code, QString message)
    {
        return {ChannelStatus::error, {}, std::move(message), std::move(code)};
    }
    static ChannelResult missing(const QString &channel)
    {
        return {ChannelStatus::missingPlugin, {}, QStringLiteral("missing plug-in: ") + channel, {}};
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

    // The host's direction: notices that a handler sends on its own (not as a reply). A listener
    // per channel; a notice sent from any thread reaches it on the main thread, and a notice with
    // no listener is dropped.
    using NoticeListener = std::function<void(const QString &method, const QVariantMap &args)>;
    void setNoticeListener(const QString &channel, NoticeListener listener);
    void sendNotice(const QString &channel, const QString &method, const QVariantMap &args);

    ChannelRegistry() = default;
    ChannelRegistry(const ChannelRegistry &) = delete;
    ChannelRegistry &operator=(const ChannelRegistry &) = delete;

private:
    std::map<QString, std::shared_ptr<ChannelHandler>> _handlers;
    QList<Registration> _registrations;
    // Touched on the main thread only; notices in flight hold it weakly, so a registry that is
    // gone drops them.
    std::shared_ptr<std::map<QString, NoticeListener>> _noticeListeners =
        std::make_shared<std::map<QString, NoticeListener>>();
};

class MethodChannel final
{
public:
    explicit MethodChannel(QString name, ChannelRegistry *registry = nullptr);

    const QString &name() const { return _name; }
    // Answers missingPlugin when no handler is registered for this channel.
    QCoro::Task<ChannelResult> invokeMethod(QString method, QVariantMap args = {}) const;
    // As invokeMethod, but gives nullopt once limitMs passes without an answer (a later answer
    // is dropped).
    QCoro::Task<std::optional<ChannelResult>> invokeMethodWithin(QString method, QVariantMap args, int limitMs) const;
    // Receives the handler's notices on this channel (see ChannelRegistry::sendNotice).
    void setNoticeListener(ChannelRegistry::NoticeListener listener) const;

private:
    QString _name;
    ChannelRegistry *_registry;
};
