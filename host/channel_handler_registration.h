#pragma once

#include <QList>
#include <QString>
#include <functional>

class ChannelRegistry;

// One of the host's own channel handlers, registered under its plug-in key.
struct HostPlugin
{
    QString key;
    std::function<void(ChannelRegistry &registry, const QString &key)> registerWith;
};

inline constexpr const char *talkAudioRecorderPluginKey = "TalkAudioRecorderPlugin";
inline constexpr const char *imageSrgbPluginKey = "ImageSrgbPlugin";

// The host's own handlers in registration order: the recorder, then the sRGB normaliser.
QList<HostPlugin> ownChannelPlugins();

// Registers the given plug-ins in order, before the library makes its first channel call.
void registerChannelHandlers(ChannelRegistry &registry, const QList<HostPlugin> &plugins = ownChannelPlugins());
