/*
 * Serves one byte window of a file, starting at offset, as a read-only, seekable QIODevice, so a
 * consumer can pull the bytes straight from disk. openRange must be called before any read: it
 * opens the file and shrinks the window to what the file holds. readData then maps the device
 * position onto the file position.
 */
#include "features/talk/talk_audio_file_range.h"

#include <algorithm>

TalkAudioFileRange::TalkAudioFileRange(const QString &path, qint64 offset, qint64 length, QObject *parent)
    : QIODevice(parent)
    , _file(path)
    , _offset(std::max<qint64>(0, offset))
    , _length(std::max<qint64>(0, length))
{
}

bool TalkAudioFileRange::openRange()
{
    if (!_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(_file.errorString());
        return false;
    }
    // Shrinks the window to the file's size at open time. For example, a 1000-byte file with
    // offset 800 and length 500 gives 200, and an offset past the end gives 0.
    _length = std::clamp<qint64>(_file.size() - _offset, 0, _length);
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TalkAudioFileRange::readData(char *data, qint64 maxSize)
{
    const qint64 wanted = std::min(maxSize, _length - pos());
    if (wanted <= 0)
        return 0; // the end of the stretch
    // Seeks only when the file position has drifted from offset plus the device position, for
    // example after a seek on this device.
    if (_file.pos() != _offset + pos() && !_file.seek(_offset + pos())) {
        setErrorString(_file.errorString());
        return -1;
    }
    const qint64 read = _file.read(data, wanted);
    if (read <= 0) {
        // The file ended before the stretch it promised.
        setErrorString(read < 0 ? _file.errorString() : QStringLiteral("recording ended early"));
        return -1;
    }
    return read;
}
