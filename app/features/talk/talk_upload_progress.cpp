/*
 * Turns a phase and a completed/total pair into a clamped fraction, a whole percent and the
 * Chinese hint line. percent builds on fraction, so both are none whenever total is zero or less.
 */
#include "features/talk/talk_upload_progress.h"

#include <algorithm>
#include <cmath>

std::optional<double> TalkUploadProgress::fraction() const
{
    if (_total <= 0)
        return std::nullopt;
    // Clamped because completed may pass total or drop below zero. For example, 7 of 5 gives 1.0
    // rather than 1.4.
    return std::clamp(double(_completed) / double(_total), 0.0, 1.0);
}

std::optional<int> TalkUploadProgress::percent() const
{
    const std::optional<double> f = fraction();
    if (!f)
        return std::nullopt;
    return std::clamp(int(std::round(*f * 100.0)), 0, 100);
}

QString TalkUploadProgress::hint() const
{
    switch (_phase) {
    case TalkUploadPhase::none:
        return {};
    case TalkUploadPhase::syncing:
        return QStringLiteral("正在同步讲单...");
    case TalkUploadPhase::events:
        return QStringLiteral("正在上传行为轨迹...");
    case TalkUploadPhase::audio:
        // The n/total counter appears only when there are several recordings. With a single one,
        // the plain text is shown.
        if (_total > 1)
            return QStringLiteral("正在上传录音 ") + QString::number(_completed) + QLatin1Char('/') + QString::number(_total);
        return QStringLiteral("正在上传录音...");
    case TalkUploadPhase::finishing:
        return QStringLiteral("正在提交讲单...");
    }
    return {};
}
