#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// A talk's recording as the recorder leaves it: an MPEG-4 file written in fragments of about one
// second. A kill or a lost device can leave a fragment half written at the end; cutting it off
// leaves a file that every decoder reads.
class TalkAudioFile final
{
public:
    TalkAudioFile() = delete;

    struct Trim
    {
        bool ok = false;        // the file lies inside the talks' folder and could be read
        qint64 durationMs = 0;  // the length of the whole fragments (or of a plain file)
        qint64 fileSize = 0;    // bytes after the cut
        int fragments = 0;      // whole fragments kept
        bool playable = false;  // a header and at least one whole fragment (or a plain file)
        QString error;
    };

    // Cuts a trailing incomplete box (and a fragment header without its samples) off the file at
    // path, which must lie inside talksRoot ("talk_sessions"), and measures what remains. Runs off
    // the calling thread.
    static QCoro::Task<Trim> trimToWholeFragments(QString talksRoot, QString path);
    // The same work on the calling thread.
    static Trim trimNow(const QString &talksRoot, const QString &path);
};
