#pragma once

#include <QFile>
#include <QIODevice>

// A stretch of a recording read straight from its file, as the body of one upload chunk: the
// upload reads the bytes as it sends them, so no chunk is copied into memory first. It reads
// only from the stretch (at most what the file held when it was opened), and a file cut short
// while it is read gives a read error rather than a body that never ends.
class TalkAudioFileRange final : public QIODevice
{
public:
    TalkAudioFileRange(const QString &path, qint64 offset, qint64 length, QObject *parent = nullptr);

    // Opens the file for reading; false (with errorString()) when it cannot be read.
    bool openRange();

    bool isSequential() const override { return false; }
    qint64 size() const override { return _length; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile _file;
    qint64 _offset;
    qint64 _length;
};
