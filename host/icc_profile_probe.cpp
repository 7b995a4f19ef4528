#include "icc_profile_probe.h"

#include <QFile>
#include <QtEndian>
#include <map>

namespace {

// A profile rarely passes 1 MiB; the head read holds the segments before the pixel data.
constexpr qint64 kHeadBytes = 256 * 1024;
constexpr qint64 kMaxHeadBytes = 8 * 1024 * 1024;

using Result = IccProfileProbe::Result;
using Verdict = IccProfileProbe::Verdict;

quint16 be16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

quint32 be32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + at));
}

// JPEG: markers up to the start of scan; the profile may be split over numbered APP2 segments.
Result probeJpeg(const QByteArray &head)
{
    static const QByteArray iccTag("ICC_PROFILE\0", 12);
    std::map<int, QByteArray> chunks;
    qsizetype at = 2;
    bool reachedPixels = false;
    while (at + 4 <= head.size()) {
        if (uchar(head[at]) != 0xFF)
            return {};
        const uchar marker = uchar(head[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            reachedPixels = true; // every profile segment comes before the pixel data
            break;
        }
        const qsizetype length = be16(head, at + 2);
        if (length < 2)
            return {};
        if (at + 2 + length > head.size())
            return {Verdict::Unknown, {}, true};
        if (marker == 0xE2 && length >= 2 + 14 && head.mid(at + 4, 12) == iccTag) {
            const int sequence = uchar(head[at + 16]);
            chunks[sequence] = head.mid(at + 18, length - 16);
        }
        at += 2 + length;
    }
    if (!reachedPixels)
        return {Verdict::Unknown, {}, true};
    if (chunks.empty())
        return {Verdict::NoProfile, {}};
    QByteArray icc;
    for (const auto &[sequence, bytes] : chunks)
        icc += bytes;
    return {Verdict::Profile, icc};
}

// PNG: chunks up to the first IDAT. cHRM, gAMA, cICP or sRGB without iCCP leave the answer to a
// full read, which knows how the reader weighs them.
Result probePng(const QByteArray &head)
{
    qsizetype at = 8;
    bool otherColourChunk = false;
    while (at + 12 <= head.size()) {
        const quint32 length = be32(head, at);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return otherColourChunk ? Result{} : Result{Verdict::NoProfile, {}};
        if (at + 12 + qsizetype(length) > head.size())
            return {Verdict::Unknown, {}, true};
        if (type == "iCCP") {
            const QByteArray data = head.mid(at + 8, length);
            const qsizetype nameEnd = data.indexOf('\0');
            if (nameEnd < 0 || nameEnd + 2 > data.size() || data[nameEnd + 1] != 0)
                return {};
            QByteArray compressed = data.mid(nameEnd + 2);
            // qUncompress wants the expected size in front; it grows its buffer when that is low.
            QByteArray sized(4, '\0');
            qToBigEndian<quint32>(quint32(compressed.size() * 4), reinterpret_cast<uchar *>(sized.data()));
            const QByteArray icc = qUncompress(sized + compressed);
            return icc.isEmpty() ? Result{} : Result{Verdict::Profile, icc};
        }
        if (type == "cHRM" || type == "gAMA" || type == "cICP" || type == "sRGB")
            otherColourChunk = true;
        at += 12 + qsizetype(length);
    }
    return {Verdict::Unknown, {}, true};
}

// WebP: RIFF chunks; a simple (VP8/VP8L) file has no room for a profile.
Result probeWebp(const QByteArray &head)
{
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArray type = head.mid(at, 4);
        const quint32 length = le32(head, at + 4);
        if (type == "ICCP") {
            if (at + 8 + qsizetype(length) > head.size())
                return {Verdict::Unknown, {}, true};
            return {Verdict::Profile, head.mid(at + 8, length)};
        }
        if (type == "VP8 " || type == "VP8L" || type == "ANIM" || type == "ALPH")
            return {Verdict::NoProfile, {}};
        at += 8 + qsizetype(length) + (length & 1);
    }
    return {Verdict::Unknown, {}, true};
}

} // namespace

Result IccProfileProbe::probeBytes(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8"))
        return probeJpeg(head);
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return probePng(head);
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return probeWebp(head);
    return {};
}

Result IccProfileProbe::probe(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A head cut inside a segment is read again larger: a profile can be big.
    for (qint64 size = kHeadBytes; size <= kMaxHeadBytes; size *= 4) {
        file.seek(0);
        const QByteArray head = file.read(size);
        const Result result = probeBytes(head);
        if (!result.cut || head.size() < size)
            return result;
    }
    return {};
}
