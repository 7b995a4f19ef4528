#include "channel_handler_registration.h"

#include "commons/method_channel.h"

QList<HostPlugin> ownChannelPlugins()
{
    QList<HostPlugin> plugins;
    // Recorder handler ("TalkAudioRecorderPlugin") goes here, first.
    // sRGB handler ("ImageSrgbPlugin") goes here, after the recorder.
    return plugins;
}

void registerChannelHandlers(ChannelRegistry &registry, const QList<HostPlugin> &plugins)
{
    for (const HostPlugin &plugin : plugins) {
        if (plugin.registerWith)
            plugin.registerWith(registry, plugin.key);
    }
}
