/*
 * Tests host start-up: registerChannelHandlers keeps the plugins it is given in that order, and a
 * MethodChannel call on a registered channel reaches that plugin's handler. It also checks the
 * order of ownChannelPlugins and that appMain makes the given window the managed window.
 */
#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "commons/ui/window_manager.h"
#include "main/app_main.h"
#include "main_window.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// Answers every call with the text it was built with, so the answer shows which handler was
// reached.
class Answering final : public ChannelHandler
{
public:
    explicit Answering(QString answer) : _answer(std::move(answer)) {}
    void handleMethodCall(const QString &, const QVariantMap &, Reply reply) override { reply(ChannelResult::success(_answer)); }

private:
    QString _answer;
};

HostPlugin plugin(const char *key, const QString &channel)
{
    // The callback registers an Answering that carries the key it is handed, so each reply names
    // its plugin.
    return {key, [channel](ChannelRegistry &registry, const QString &k) {
                registry.registerHandler(channel, std::make_shared<Answering>(k), k);
            }};
}

} // namespace

TEST(HostStart, RegistersOwnHandlersInOrderAndCallsFindThem)
{
    ChannelRegistry registry;
    registerChannelHandlers(registry, {plugin(talkAudioRecorderPluginKey, "kestrova/talk_audio_recorder"),
                                       plugin(imageSrgbPluginKey, "kestrova/image_srgb")});
    ASSERT_EQ(registry.registrations().size(), 2);
    EXPECT_EQ(registry.registrations().at(0).pluginKey, "TalkAudioRecorderPlugin");
    EXPECT_EQ(registry.registrations().at(1).pluginKey, "ImageSrgbPlugin");
    const ChannelResult answer = TestEnv::run(MethodChannel("kestrova/image_srgb", &registry).invokeMethod("normalize"));
    EXPECT_EQ(answer.value.toString(), "ImageSrgbPlugin");
}

TEST(HostStart, OwnPluginsComeRecorderFirstUnderTheirKeys)
{
    QStringList keys;
    for (const HostPlugin &p : ownChannelPlugins())
        keys << p.key;
    const QStringList order = {"TalkAudioRecorderPlugin", "ImageSrgbPlugin"};
    // Starting at -1 lets index 0 pass. An unknown key gives -1 and a duplicate repeats an index,
    // so both fail.
    qsizetype last = -1;
    for (const QString &key : keys) {
        const qsizetype at = order.indexOf(key);
        ASSERT_GT(at, last) << key.toStdString();
        last = at;
    }
}

TEST(HostStart, MainWindowCarriesTheTitleAndBecomesTheManagedWindowWhenTheAppRuns)
{
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("星屿"));
    appMain(&window);
    // Polls instead of checking at once, giving appMain time to set the window.
    EXPECT_TRUE(TestEnv::waitUntil([&] { return WindowManager::instance().window() == &window; }));
}
