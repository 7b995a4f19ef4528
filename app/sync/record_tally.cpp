/*
 * Writes, under the "sync" tag, the one warning line for a reply whose every record was refused,
 * with the event and both counts.
 */
#include "sync/record_tally.h"

#include "commons/storage/app_logger.h"

void RecordTally::warnRefusedReply(const QString &event) const
{
    AppLogger::warn(QStringLiteral("sync"), QStringLiteral("payload_refused event=%1 reason=every_record_refused records=%2 refused=%3")
                                                .arg(event)
                                                .arg(_records)
                                                .arg(_refused));
}
