#pragma once

#include <QString>
#include <cstddef>

// How many records of one server reply a sync kind met and how many of them it refused.
//
// A reply that held records and had every one refused is a failed reply, not an empty section: a
// server that is misconfigured or mid-upgrade must not wipe a kind's file and, on the next sync,
// its backup too. A reply that holds no records at all still empties the kind.
class RecordTally final
{
public:
    RecordTally() = default;
    RecordTally(std::size_t records, std::size_t refused)
        : _records(records)
        , _refused(refused)
    {
    }

    void taken() { ++_records; }
    void refused()
    {
        ++_records;
        ++_refused;
    }
    // A record already taken that is kept without a part the kind could not read, such as a
    // package whose detail images are unreadable: it is still written beside records that came
    // through whole, but it does not count as one of them.
    void refusedInPart() { ++_refused; }

    bool refusedEverything() const { return _records > 0 && _refused >= _records; }

    // The one warning line of a reply that refusedEverything(), for the kind fed by event.
    void warnRefusedReply(const QString &event) const;

private:
    std::size_t _records = 0;
    std::size_t _refused = 0;
};
