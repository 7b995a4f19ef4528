#pragma once

#include "commons/platform/method_channel.h"

#include <QColorSpace>
#include <QString>
#include <QThreadPool>

// Host side of the channel "kestrova/image_srgb": rewrites one image file in place in the sRGB
// colour space. Whether an image already is sRGB is read from its embedded profile without
// decoding it; only images that need it are decoded and converted. Checks run on a lane of their
// own and hand only the images that need it to up to four conversion threads, so conversions keep
// up with four downloads and never hold a check back; answers reach the caller on the main thread.
class ImageSrgbPlugin final : public ChannelHandler
{
public:
    static const QString channelName; // "kestrova/image_srgb"

    ImageSrgbPlugin();
    ~ImageSrgbPlugin() override;

    // Makes one handler and registers it for the channel under the plug-in key.
    static void registerWith(ChannelRegistry &registry, const QString &key);

    // "normalizeToSrgb" with {"path": non-empty text}: the result of normalizeToSrgb, answered
    // from the worker. Bad arguments: false at once. Any other method: not implemented.
    void handleMethodCall(const QString &method, const QVariantMap &args, Reply reply) override;

    // True when the file is sRGB afterwards: it already was (or carries no colour information)
    // and was left untouched, or it was replaced by a converted copy. False when anything failed;
    // the file is then as it was. A file of several frames is never rewritten.
    static bool normalizeToSrgb(const QString &path);
    static bool isAlreadySrgb(const QColorSpace &colorSpace);
    // The writer format named by the file's extension ("jpeg" for unknown or none); a download
    // still under its partial name "<name>.part" by the name it will take.
    static QByteArray outputFormat(const QString &path);
    // The embedded profile, read without decoding the pixels, says the file is sRGB already.
    static bool profileSaysSrgb(const QString &path);

private:
    // The decoding half of normalizeToSrgb, for a file whose profile did not say sRGB: decodes it
    // and, unless the decoded colour space is sRGB after all, rewrites it converted. The file is
    // read from disk once. A colour JPEG that stays a JPEG goes through libjpeg in one pass; any
    // JPEG whose pixel data is damaged or cut short is never rewritten (false), whichever path
    // reads it.
    static bool convertToSrgb(const QString &path);
    // Converts the pixels in place to sRGB and tags them so.
    static void toSrgb(QImage &image);
    enum class Check { Missing, Srgb, NeedsConversion };
    static Check checkFile(const QString &path);
    static void answer(Reply reply, bool ok);

    QThreadPool _checks;
    QThreadPool _conversions;
};
