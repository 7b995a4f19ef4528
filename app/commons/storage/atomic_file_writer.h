#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Result of a file operation that can fail: a plain value, never an exception.
struct FileResult
{
    bool ok = true;
    QString error;     // the file-system error text
    int errorCode = 0; // the operating system's error number, or -1
    static FileResult success() { return {}; }
    static FileResult failure(QString error, int code) { return {false, std::move(error), code}; }
};

class AtomicFileWriter final
{
public:
    AtomicFileWriter() = delete;
    // Replaces the file's content through "<path>.tmp", keeping the previous version in
    // "<path>.bak" unless keepBackup is false. The new content is on disk before it replaces the
    // old file, and the replacement is one rename, so a crash leaves either version readable.
    // Writes of one path run one after another in call order, off the calling thread.
    static QCoro::Task<FileResult> writeString(QString file, QString text, bool keepBackup = true);
};
