#pragma once

#include "commons/json_util.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The works browser's two files ("-5images.dat", the category tree, and "-6images.dat", the works)
// read, parsed and converted on worker threads as a load starts, so that the load finds them in
// while the UI thread lays out and draws the screen. Each read serves the load that started it,
// once, and only for the same shop folder; a file that is missing, broken or empty there is read
// the usual way, with its backup and its log lines.
class ArtWorkEarlyRead final
{
public:
    static inline const QString kTreeFile = QStringLiteral("-5images.dat");
    static inline const QString kWorksFile = QStringLiteral("-6images.dat");

    // Starts both reads for the load of token (once per load and folder). Only a shop with both
    // files is read early, so one without works logs nothing new.
    void start(qint64 token, const QString &shopDir);
    // Whether the reads were started for the load of token in shopDir.
    bool startedFor(qint64 token, const QString &shopDir) const;
    // The early works of that load when they are already in, else null; they stay for the load.
    std::shared_ptr<Json> worksIfIn(qint64 token, const QString &shopDir) const;

    // The category tree for the load of token: the early read when it served, else the file.
    QCoro::Task<Json> tree(QString shopDir, qint64 token);
    // The works for the load of token: the early read when it served, else the file.
    QCoro::Task<Json> works(QString shopDir, qint64 token);
    // The works of "-6images.dat" read the usual way.
    static QCoro::Task<Json> readWorks(QString shopDir);

private:
    // Held by pointer so that taking them over copies no record on the UI thread.
    struct Reads
    {
        qint64 token = 0;
        QString shopDir;
        QFuture<std::shared_ptr<Json>> works;
        std::optional<QFuture<std::shared_ptr<Json>>> tree;
    };
    std::optional<Reads> _reads;
};
