/*
 * Finds where a recorded MP4 file stops being whole and cuts it back to that point, then reports
 * its length. trimNow walks the top-level boxes, reading only each box's header from disk. It
 * reads track timing from the moov box. It pairs each moof fragment header with the mdat that
 * follows, adding up sample durations. It then truncates the file after the last complete unit.
 * trimToWholeFragments runs the same work on a pool thread. Paths outside the talks folder are
 * refused before the file is opened.
 */
#include "features/talk/talk_audio_file.h"

#include "commons/storage/safe_path.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace {

// start is an offset inside whichever buffer was parsed; headerSize is 8, or 16 for a 64-bit size.
struct BoxHeader
{
    QByteArray type;
    qint64 start = 0;
    qint64 headerSize = 0;
    qint64 size = 0; // whole box, header included
};

// Reads four bytes big-endian; the caller must guarantee they exist, e.g. 00 00 01 00 gives 256.
quint32 be32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 be64(const char *p) { return (quint64(be32(p)) << 32) | be32(p + 4); }

// The box at offset in a buffer of the given end; nullopt when its header or body runs past end.
std::optional<BoxHeader> boxAt(const QByteArray &data, qint64 offset, qint64 end)
{
    // Eight bytes are the least a header needs: the 32-bit size, then the four-byte type.
    if (offset + 8 > end)
        return std::nullopt;
    BoxHeader box;
    box.start = offset;
    // The type is bytes 4 to 7 of the header.
    box.type = data.mid(offset, 8).mid(4, 4);
    quint64 size = be32(data.constData() + offset);
    box.headerSize = 8;
    // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
    if (size == 1) {
        if (offset + 16 > end)
            return std::nullopt;
        size = be64(data.constData() + offset + 8);
        box.headerSize = 16;
    } else if (size == 0) {
        size = quint64(end - offset);
    }
    // A size below the header length would stall the callers' loops, and a size past end would
    // read beyond the data, so both are rejected.
    if (size < quint64(box.headerSize) || size > quint64(end - offset))
        return std::nullopt;
    box.size = qint64(size);
    return box;
}

// The first box of the given type among the children of [begin, end).
std::optional<BoxHeader> child(const QByteArray &data, qint64 begin, qint64 end, const char *type)
{
    // A malformed box ends the search instead of being skipped, since the next offset is unknown.
    for (qint64 at = begin; at < end;) {
        const auto box = boxAt(data, at, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        at += box->size;
    }
    return std::nullopt;
}

struct TrackTiming
{
    quint32 timescale = 0;
    quint64 plainDuration = 0;        // the header's own duration (a file written in one piece)
    quint32 defaultSampleDuration = 0; // from the movie's fragment defaults
};

// Only the first trak and the first trex are read; both searches start 8 bytes into moov, just
// past an 8-byte header.
TrackTiming readMovie(const QByteArray &moov)
{
    TrackTiming timing;
    const qint64 end = moov.size();
    if (auto trak = child(moov, 8, end, "trak")) {
        const qint64 trakEnd = trak->start + trak->size;
        if (auto mdia = child(moov, trak->start + trak->headerSize, trakEnd, "mdia")) {
            if (auto mdhd = child(moov, mdia->start + mdia->headerSize, mdia->start + mdia->size, "mdhd")) {
                const qint64 body = mdhd->start + mdhd->headerSize;
                // Version 1 widens the creation and modification times to 64 bits, so timescale
                // sits at 20 and a 64-bit duration at 24; version 0 puts them at 12 and 16.
                const int version = quint8(moov.at(body));
                if (version == 1 && mdhd->size >= mdhd->headerSize + 32) {
                    timing.timescale = be32(moov.constData() + body + 20);
                    timing.plainDuration = be64(moov.constData() + body + 24);
                } else if (mdhd->size >= mdhd->headerSize + 20) {
                    timing.timescale = be32(moov.constData() + body + 12);
                    timing.plainDuration = be32(moov.constData() + body + 16);
                }
            }
        }
    }
    if (auto mvex = child(moov, 8, end, "mvex")) {
        if (auto trex = child(moov, mvex->start + mvex->headerSize, mvex->start + mvex->size, "trex")) {
            // trex body: version/flags, track ID, sample description index, then the default
            // sample duration at offset 12.
            if (trex->size >= trex->headerSize + 16)
                timing.defaultSampleDuration = be32(moov.constData() + trex->start + trex->headerSize + 12);
        }
    }
    return timing;
}

// The summed sample durations of one fragment header, in the track's time units.
quint64 fragmentDuration(const QByteArray &moof, quint32 movieDefault)
{
    quint64 total = 0;
    const qint64 end = moof.size();
    for (qint64 at = 8; at < end;) {
        const auto traf = boxAt(moof, at, end);
        if (!traf)
            break;
        at += traf->size;
        if (traf->type != "traf")
            continue;
        // Each traf starts from the movie default, and its tfhd may override it.
        quint32 defaultDuration = movieDefault;
        const qint64 trafEnd = traf->start + traf->size;
        for (qint64 in = traf->start + traf->headerSize; in < trafEnd;) {
            const auto box = boxAt(moof, in, trafEnd);
            if (!box)
                break;
            in += box->size;
            const qint64 body = box->start + box->headerSize;
            const qint64 boxEnd = box->start + box->size;
            if (body + 4 > boxEnd)
                continue;
            const quint32 flags = be32(moof.constData() + body) & 0xFFFFFF;
            if (box->type == "tfhd") {
                // Optional tfhd fields follow version/flags and track ID: base data offset (0x01,
                // 8 bytes), description index (0x02, 4), then default duration (0x08).
                qint64 field = body + 8;
                if (flags & 0x01)
                    field += 8;
                if (flags & 0x02)
                    field += 4;
                if ((flags & 0x08) && field + 4 <= boxEnd)
                    defaultDuration = be32(moof.constData() + field);
            } else if (box->type == "trun") {
                if (body + 8 > boxEnd)
                    continue;
                // trun: sample count at 4; data offset (0x01) and first-sample flags (0x04) take 4
                // bytes each.
                const quint32 count = be32(moof.constData() + body + 4);
                qint64 field = body + 8;
                if (flags & 0x01)
                    field += 4;
                if (flags & 0x04)
                    field += 4;
                // Without per-sample durations, count times the default is used, e.g. 50 × 1024 =
                // 51200 units.
                if (!(flags & 0x100)) {
                    total += quint64(count) * defaultDuration;
                    continue;
                }
                // Stride per sample is duration plus size, flags and composition offset when
                // present; flags 0x300 give 8 bytes.
                const int perSample = 4 * (1 + ((flags & 0x200) ? 1 : 0) + ((flags & 0x400) ? 1 : 0) +
                                           ((flags & 0x800) ? 1 : 0));
                // Stops at the box end even when count claims more samples.
                for (quint32 i = 0; i < count && field + 4 <= boxEnd; ++i, field += perSample)
                    total += be32(moof.constData() + field);
            }
        }
    }
    return total;
}

// Gives an empty array if the seek fails and may return fewer bytes than asked.
QByteArray readRange(QFile &file, qint64 at, qint64 length)
{
    if (!file.seek(at))
        return {};
    return file.read(length);
}

} // namespace

TalkAudioFile::Trim TalkAudioFile::trimNow(const QString &talksRoot, const QString &path)
{
    Trim trim;
    if (talksRoot.isEmpty() || !SafePath::isInside(talksRoot, path)) {
        trim.error = QStringLiteral("outside the talks folder");
        return trim;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        trim.error = file.errorString();
        return trim;
    }
    const qint64 fileEnd = file.size();
    TrackTiming timing;
    bool haveMovie = false;
    qint64 goodEnd = 0;
    quint64 units = 0;
    // A moof counts only once its mdat is found; a later moof replaces one still pending.
    std::optional<quint64> pendingFragment; // a fragment header still waiting for its samples

    for (qint64 at = 0; at < fileEnd;) {
        // The header is read into a small buffer that stands for the file from here to its end.
        const QByteArray head = readRange(file, at, 16);
        // The limit is the real remaining file length, so sizes are checked against the file
        // although only 16 bytes are buffered.
        const auto box = boxAt(head, 0, fileEnd - at);
        if (!box || head.size() < box->headerSize)
            break; // the incomplete tail
        const qint64 boxEnd = at + box->size;
        if (box->type == "moov") {
            const QByteArray moov = readRange(file, at, box->size);
            timing = readMovie(moov);
            // A nonzero timescale is required, which also keeps the division below away from zero.
            haveMovie = timing.timescale > 0;
            goodEnd = boxEnd;
        } else if (box->type == "moof") {
            pendingFragment = fragmentDuration(readRange(file, at, box->size), timing.defaultSampleDuration);
        } else if (box->type == "mdat") {
            if (pendingFragment) {
                units += *pendingFragment;
                ++trim.fragments;
                pendingFragment.reset();
            }
            goodEnd = boxEnd;
        } else if (!pendingFragment) {
            goodEnd = boxEnd;
        }
        at = boxEnd;
    }

    // Fragmented files use the summed sample units; a file written in one piece uses the mdhd
    // duration.
    const quint64 total = trim.fragments > 0 ? units : timing.plainDuration;
    trim.playable = haveMovie && (trim.fragments > 0 || timing.plainDuration > 0);
    trim.ok = true;
    if (!trim.playable) {
        // Nothing a decoder could use: the file is left exactly as it is.
        trim.fileSize = fileEnd;
        return trim;
    }
    // The file is truncated only when trailing bytes exist.
    if (goodEnd < fileEnd && !file.resize(goodEnd)) {
        trim.ok = false;
        trim.error = file.errorString();
        return trim;
    }
    trim.fileSize = goodEnd;
    // E.g. 480000 units at timescale 48000 give 10000 ms.
    trim.durationMs = qint64(total * 1000 / timing.timescale);
    return trim;
}

// Arguments are taken by value so they outlive the suspension, and the blocking file work runs on
// Qt's global thread pool.
QCoro::Task<TalkAudioFile::Trim> TalkAudioFile::trimToWholeFragments(QString talksRoot, QString path)
{
    // The future is named: GCC 12 mishandles a temporary awaited in a coroutine that copied its
    // arguments into a lambda, and frees them twice.
    QFuture<Trim> trimming = QtConcurrent::run([talksRoot, path] { return trimNow(talksRoot, path); });
    const Trim trim = co_await trimming;
    co_return trim;
}
