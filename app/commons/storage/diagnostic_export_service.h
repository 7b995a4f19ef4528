#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Gathers the logs, the shop's main data files and a summary of the machine and the stored
// session state into a new folder "<shop folder>/diagnostics/export_<time>". The copies run off
// the UI thread. Never throws: a failure comes back with its text, and what was copied stays.
class DiagnosticExportService final
{
public:
    DiagnosticExportService() = delete;

    struct Result
    {
        bool ok = false;
        QString path;  // the export folder, also after a failure once it exists
        QString error; // why it failed
    };

    static constexpr int kRecentArchivedLogCount = 3;
    static const QStringList &dataFileNames();
    // The temporary folder's file that another program may leave for the export.
    static inline const QString kRecBootLogName = QStringLiteral("kestrova_rec_boot.log");
    static inline const QString kMirrorCopyName = QStringLiteral("kestrova_diagnostics_temp.log");

    static QCoro::Task<Result> exportBundle();
};
