#pragma once

#include <QString>
#include <optional>

// The step of a talk's upload.
enum class TalkUploadPhase { none, syncing, events, audio, finishing };

// How far one upload step has come, with its Chinese hint.
class TalkUploadProgress final
{
public:
    TalkUploadProgress(TalkUploadPhase phase = TalkUploadPhase::none, int completed = 0, int total = 0)
        : _phase(phase), _completed(completed), _total(total)
    {
    }

    TalkUploadPhase phase() const { return _phase; }
    int completed() const { return _completed; }
    int total() const { return _total; }

    // completed / total clamped to 0..1; none without a total.
    std::optional<double> fraction() const;
    // The fraction in whole percent (halves away from zero), 0..100; none without a total.
    std::optional<int> percent() const;
    QString hint() const;

private:
    TalkUploadPhase _phase;
    int _completed;
    int _total;
};
