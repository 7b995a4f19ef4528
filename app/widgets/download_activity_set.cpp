/*
 * Keeps two process-wide path sets, one per bar. Each set is updated by the EventBus listener that
 * subscribe registers and that the Subscription destructor removes.
 */
#include "widgets/download_activity_set.h"

namespace {
const QString kEvent = QStringLiteral("downloadProgress");

// Returns an empty string for a missing key or a non-string value, which apply treats like a
// missing path.
QString textField(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

DownloadActivitySet &DownloadActivitySet::forHeader()
{
    static DownloadActivitySet set;
    return set;
}

DownloadActivitySet &DownloadActivitySet::forHomeButtons()
{
    static DownloadActivitySet set;
    return set;
}

void DownloadActivitySet::apply(const Json &payload)
{
    if (!payload.is_object())
        return;
    const QString path = textField(payload, "path");
    if (path.isEmpty())
        return;
    const QString status = textField(payload, "status");
    // Any other status, including an absent one, leaves the set unchanged; a repeated
    // "downloading" adds nothing, as the set holds each path once.
    if (status == QLatin1String("start") || status == QLatin1String("downloading"))
        _paths.insert(path);
    else if (status == QLatin1String("success") || status == QLatin1String("failed"))
        _paths.remove(path);
}

DownloadActivitySet::Subscription::~Subscription() { bus().off(kEvent, id); }

std::unique_ptr<DownloadActivitySet::Subscription> DownloadActivitySet::subscribe()
{
    // The listener captures this, which for the two shared sets refers to a function-local static.
    const EventBus::ListenerId id = bus().on(kEvent, [this](const Json &payload) { apply(payload); });
    return std::unique_ptr<Subscription>(new Subscription{id});
}

void DownloadActivitySet::resetForTests()
{
    forHeader()._paths.clear();
    forHomeButtons()._paths.clear();
}
