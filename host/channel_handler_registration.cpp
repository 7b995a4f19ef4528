/*
 * Builds the host's own plug-in list and registers each entry with the channel registry in list
 * order, skipping any entry whose registration function is empty; each function receives its own
 * key.
 */
#include "channel_handler_registration.h"

#include "commons/platform/method_channel.h"
#include "image_srgb_plugin.h"
#include "talk_audio_recorder_plugin.h"

QList<HostPlugin> ownChannelPlugins()
{
    QList<HostPlugin> plugins;
    plugins.append({QString::fromLatin1(talkAudioRecorderPluginKey), &TalkAudioRecorderPlugin::registerWith});
    plugins.append({QString::fromLatin1(imageSrgbPluginKey), &ImageSrgbPlugin::registerWith});
    return plugins;
}

void registerChannelHandlers(ChannelRegistry &registry, const QList<HostPlugin> &plugins)
{
    for (const HostPlugin &plugin : plugins) {
        if (plugin.registerWith)
            plugin.registerWith(registry, plugin.key);
    }
}
