#include "image_srgb_plugin.h"

#include "icc_profile_probe.h"
#include "commons/storage/posix_io.h"
#include "jpeg_transcoder.h"
#include "srgb_pixel_transform.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

const QString ImageSrgbPlugin::channelName = QStringLiteral("kestrova/image_srgb");

namespace {

const QString kMethod = QStringLiteral("normalizeToSrgb");
// Conversions are CPU-bound and run off the download slots, so one per core keeps every core busy
// without holding a download.
int conversionWorkers()
{
    return std::max(1, QThread::idealThreadCount());
}
// Checks read a file's head only; two keep them flowing when one waits on a slow read.
constexpr int kCheckers = 2;
constexpr int kJpegQuality = 95;

bool nameSaysWideGamut(const QString &lowerName)
{
    static const char *const words[] = {"display p3", "adobe rgb", "prophoto", "dci-p3",
                                        "displayp3", "display-p3", "adobe"};
    for (const char *word : words) {
        if (lowerName.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Qt drops the colour space when it applies an orientation while reading, and its JPEG writer
// cannot store an orientation tag; so the orientation is applied to the pixels here and the
// converted file needs no tag to look the same.
QImage applyOrientation(const QImage &image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone)
        return image;
    const QColorSpace colorSpace = image.colorSpace();
    QImage oriented = image.mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
                                     transformation.testFlag(QImageIOHandler::TransformationFlip));
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        oriented = oriented.transformed(QTransform().rotate(90));
    oriented.setColorSpace(colorSpace);
    return oriented;
}

// The colour transform works on true-colour pixels; palette, mono and grey images are widened.
QImage toTrueColour(const QImage &image)
{
    if (image.depth() >= 24 && !image.isGrayscale())
        return image;
    QImage wide = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    wide.setColorSpace(image.colorSpace());
    return wide;
}

QString temporaryPathFor(const QFileInfo &file)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return file.absolutePath() + QStringLiteral("/.srgb_") + uuid + QLatin1Char('_') + file.fileName();
}

bool replaceFile(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    return !ec;
}

// Puts a converted copy, already written and flushed to disk (so the rename never publishes bytes
// that are not there), in the photo's place with the photo's owner rights (never group or other). written: whether the
// copy was written and flushed in full. On any failure the copy is removed and the photo stays as
// it was.
bool publishTemporary(bool written, const QString &temporary, const QString &path)
{
    const bool replaced = written && QFile::setPermissions(temporary, QFile::permissions(path) & kOwnerOnlyFile)
                          && replaceFile(temporary, path);
    if (!replaced)
        QFile::remove(temporary);
    return replaced;
}

const QByteArray &srgbProfile()
{
    static const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    return profile;
}

// Writes the transcoded photo to a new temporary file beside it, flushes it to disk and renames it
// onto the photo; on any failure the temporary file is removed and the photo stays as it was.
bool publishTranscoded(const QFileInfo &file, JpegTranscoder &transcoder, const SrgbPixelTransform &transform)
{
    const QString temporary = temporaryPathFor(file);
    // Created new, so nothing left under that name is ever written through.
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::FILE *out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        return publishTemporary(false, temporary, file.filePath());
    }
    const JpegTranscoder::Status status = transcoder.transcode(
        out, kJpegQuality, srgbProfile(), [&transform](uchar *rgb, qsizetype pixels) { transform.applyRgb(rgb, pixels); });
    bool written = status == JpegTranscoder::Status::Done && std::fflush(out) == 0 && ::fdatasync(fd) == 0;
    written = std::fclose(out) == 0 && written;
    return publishTemporary(written, temporary, file.filePath());
}

bool isJpeg(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

// How many bytes Qt's reader allocates for one picture at most (0: no limit).
qint64 readerByteLimit()
{
    return qint64(QImageReader::allocationLimit()) * 1024 * 1024;
}

// A colour JPEG that stays a JPEG is decoded, converted and encoded again with libjpeg in one
// pass; no answer (nullopt) leaves the file to the general path: not a JPEG, grey or CMYK, a
// header libjpeg cannot take cleanly, or a profile the pixel tables cannot express.
std::optional<bool> convertJpeg(const QFileInfo &file, const QByteArray &bytes)
{
    if (!isJpeg(bytes))
        return std::nullopt;
    JpegTranscoder transcoder(bytes);
    if (transcoder.readHeader() != JpegTranscoder::Status::Done)
        return std::nullopt;
    // A picture larger than Qt's reader would allocate is refused the same way there, rather than
    // held whole here to be turned upright.
    const QSize size = transcoder.header().stored;
    const qint64 limit = readerByteLimit();
    if (limit > 0 && qint64(size.width()) * size.height() * 4 > limit)
        return std::nullopt;
    const QColorSpace source = QColorSpace::fromIccProfile(transcoder.header().icc);
    if (ImageSrgbPlugin::isAlreadySrgb(source))
        return true;
    const std::shared_ptr<const SrgbPixelTransform> transform = SrgbPixelTransform::forColorSpace(source);
    if (!transform)
        return std::nullopt;
    // Damaged pixel data is never rewritten: a cut-off photo would otherwise be kept for good with
    // its missing part filled in grey.
    return publishTranscoded(file, transcoder, *transform);
}

} // namespace

ImageSrgbPlugin::ImageSrgbPlugin()
{
    _checks.setMaxThreadCount(kCheckers);
    _checks.setObjectName(QStringLiteral("kestrova.image_srgb.check"));
    _conversions.setMaxThreadCount(conversionWorkers());
    _conversions.setObjectName(QStringLiteral("kestrova.image_srgb"));
}

ImageSrgbPlugin::~ImageSrgbPlugin()
{
    // Work already asked for still finishes and answers; a check may still hand its file on to
    // the conversions, so those are waited for last.
    _checks.waitForDone();
    _conversions.waitForDone();
}

void ImageSrgbPlugin::registerWith(ChannelRegistry &registry, const QString &key)
{
    registry.registerHandler(channelName, std::make_shared<ImageSrgbPlugin>(), key);
}

void ImageSrgbPlugin::handleMethodCall(const QString &method, const QVariantMap &args, Reply reply)
{
    if (method != kMethod) {
        reply(ChannelResult{ChannelStatus::missingPlugin, {}, QStringLiteral("not implemented: ") + method, {}});
        return;
    }
    const QVariant pathValue = args.value(QStringLiteral("path"));
    if (pathValue.typeId() != QMetaType::QString || pathValue.toString().isEmpty()) {
        reply(ChannelResult::success(false));
        return;
    }
    const QString path = pathValue.toString();
    // Most images are sRGB already and their check reads only the file's head: checks have a lane
    // of their own, so they never wait behind a conversion. The work items hold the path, the
    // reply and the conversion pool (which the destructor waits for last), never the handler.
    _checks.start([path, reply = std::move(reply), conversions = &_conversions]() mutable {
        const Check check = checkFile(path);
        if (check != Check::NeedsConversion) {
            answer(std::move(reply), check == Check::Srgb);
            return;
        }
        conversions->start([path, reply = std::move(reply)]() mutable { answer(std::move(reply), convertToSrgb(path)); });
    });
}

void ImageSrgbPlugin::answer(Reply reply, bool ok)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [reply = std::move(reply), ok] { reply(ChannelResult::success(ok)); },
                              Qt::QueuedConnection);
}

ImageSrgbPlugin::Check ImageSrgbPlugin::checkFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return Check::Missing;
    // The usual case: the profile alone tells, and the pixels are never decoded.
    return profileSaysSrgb(path) ? Check::Srgb : Check::NeedsConversion;
}

bool ImageSrgbPlugin::isAlreadySrgb(const QColorSpace &colorSpace)
{
    const QString name = colorSpace.description().toLower();
    // Wide-gamut words win over "srgb": a profile naming both is not sRGB.
    if (nameSaysWideGamut(name))
        return false;
    if (name.contains(QLatin1String("srgb")))
        return true;
    if (!colorSpace.isValid())
        return true;
    return colorSpace == QColorSpace(QColorSpace::SRgb);
}

bool ImageSrgbPlugin::profileSaysSrgb(const QString &path)
{
    const IccProfileProbe::Result probe = IccProfileProbe::probe(path);
    switch (probe.verdict) {
    case IccProfileProbe::Verdict::NoProfile:
        return true;
    case IccProfileProbe::Verdict::Profile:
        return isAlreadySrgb(QColorSpace::fromIccProfile(probe.icc));
    case IccProfileProbe::Verdict::Unknown:
        break;
    }
    return false;
}

QByteArray ImageSrgbPlugin::outputFormat(const QString &path)
{
    QString name = path;
    if (name.endsWith(QLatin1String(".part")))
        name.chop(5);
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("png"))
        return "png";
    if (ext == QLatin1String("webp"))
        return "webp";
    if (ext == QLatin1String("heic") || ext == QLatin1String("heif"))
        return "heic";
    return "jpeg";
}

bool ImageSrgbPlugin::normalizeToSrgb(const QString &path)
{
    switch (checkFile(path)) {
    case Check::Missing:
        return false;
    case Check::Srgb:
        return true;
    case Check::NeedsConversion:
        break;
    }
    return convertToSrgb(path);
}

void ImageSrgbPlugin::toSrgb(QImage &image)
{
    // Tables built once per source profile convert in one pass on this worker; a profile they
    // cannot express goes through Qt's own conversion.
    const std::shared_ptr<const SrgbPixelTransform> transform = SrgbPixelTransform::forColorSpace(image.colorSpace());
    if (!transform || !transform->apply(image))
        image.convertToColorSpace(QColorSpace::SRgb);
}

bool ImageSrgbPlugin::convertToSrgb(const QString &path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = input.readAll();
    input.close();
    if (outputFormat(path) == "jpeg") {
        if (const std::optional<bool> converted = convertJpeg(file, bytes))
            return *converted;
    }
    // Whatever the libjpeg path declined is read from the bytes it already has, not from disk
    // again; the format is told by the content, as for a file whose name says nothing.
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const int frames = reader.imageCount();
    const bool multiFrame = frames > 1 || (frames == 0 && reader.supportsAnimation());
    // Each worker decodes into the buffer it used last time and converts in place: on this
    // kind of machine touching freshly mapped pages of a large photo costs more than decoding
    // it, so a new buffer per image (and a second one for the conversion) doubled the work.
    thread_local QImage buffer;
    QImage &image = buffer;
    // A reader sets the colour space only when the file names one; the previous photo's must not
    // stand in for an untagged one.
    image.setColorSpace(QColorSpace());
    if (!reader.read(&image) || image.isNull() || image.width() < 1 || image.height() < 1) {
        image = QImage();
        return false;
    }

    if (isAlreadySrgb(image.colorSpace()))
        return true;
    // Rewriting an animation as one still image would lose its other frames; it stays as it is.
    if (multiFrame)
        return false;
    // Qt's reader fills a cut-off or damaged JPEG's missing part with grey and calls it read; such
    // a photo is left as it is rather than rewritten for good.
    if (isJpeg(bytes) && JpegTranscoder::checkWhole(bytes, readerByteLimit()) == JpegTranscoder::Status::Corrupt)
        return false;

    // Converted where it lies, unless it had to be turned or widened (a copy then anyway).
    image = toTrueColour(applyOrientation(image, transformation));
    toSrgb(image);
    const QImage &converted = image;
    if (converted.isNull() || !converted.colorSpace().isValid())
        return false;

    const QString temporary = temporaryPathFor(file);
    const QByteArray format = outputFormat(path);
    bool written = false;
    {
        QImageWriter writer(temporary, format);
        if (format == "jpeg")
            writer.setQuality(kJpegQuality);
        if (writer.canWrite() && writer.write(converted)) {
            auto *device = qobject_cast<QFile *>(writer.device());
            written = device && device->flush() && ::fdatasync(device->handle()) == 0;
            writer.device()->close();
        }
    }
    return publishTemporary(written, temporary, path);
}
