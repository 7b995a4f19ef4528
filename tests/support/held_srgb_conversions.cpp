/*
 * Replaces the handler of the sRGB normalizer channel with one that records each request, writes a
 * placeholder temporary beside the photo and keeps the reply instead of answering it. The public
 * class owns the handler through a shared pointer and reads its lists from there. releaseAll and
 * the destructor answer every held reply with success, after removing that reply's temporary.
 */
#include "support/held_srgb_conversions.h"

#include "commons/platform/image_srgb_normalizer.h"
#include "commons/platform/method_channel.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <vector>

class HeldSrgbConversions::Handler final : public ChannelHandler
{
public:
    void handleMethodCall(const QString &, const QVariantMap &args, Reply reply) override
    {
        const QFileInfo file(args.value(QStringLiteral("path")).toString());
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString temporary = file.absolutePath() + QStringLiteral("/.srgb_") + uuid + u'_' + file.fileName();
        TestEnv::writeFile(temporary, "converting");
        paths << file.filePath();
        temporaries << temporary;
        pending.push_back({temporary, std::move(reply)});
    }
    void releaseAll()
    {
        // A reply may ask for the next conversion, which then waits for the next release.
        std::vector<Held> answering;
        // Swapping the list out first means a reply that starts another conversion adds it to a
        // fresh pending list, held until the next release, rather than to the list being walked.
        answering.swap(pending);
        for (Held &held : answering) {
            QFile::remove(held.temporary);
            held.reply(ChannelResult::success(true));
        }
    }

    struct Held
    {
        QString temporary;
        Reply reply;
    };
    QStringList paths;
    QStringList temporaries;
    std::vector<Held> pending;
};

HeldSrgbConversions::HeldSrgbConversions()
    : _handler(std::make_shared<Handler>())
{
    ChannelRegistry::instance().registerHandler(ImageSrgbNormalizer::channelName, _handler);
}

HeldSrgbConversions::~HeldSrgbConversions()
{
    // Releasing before the channel is removed answers every caller still waiting.
    _handler->releaseAll();
    ChannelRegistry::instance().removeHandler(ImageSrgbNormalizer::channelName);
}

const QStringList &HeldSrgbConversions::paths() const
{
    return _handler->paths;
}

const QStringList &HeldSrgbConversions::temporaries() const
{
    return _handler->temporaries;
}

int HeldSrgbConversions::held() const
{
    return int(_handler->pending.size());
}

void HeldSrgbConversions::releaseAll()
{
    _handler->releaseAll();
}
