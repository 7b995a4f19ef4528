#pragma once

#include <QString>
#include <cstddef>

// The skip lines of one kind in one pass over a reply or a data file. The first kNamedLines are
// written as they come, each naming what was refused; the rest are only counted, and when the
// pass ends one WARN line "<kind>_skipped_more count=<n>" (the key given) says how many were held
// back. A reply of a million refused values then costs the log a few hundred lines, so the lines
// logged before it stay in the rotated logs that a diagnostics export carries.
//
// Made for one synchronous pass and handed down explicitly to whatever writes its lines; never
// kept across a suspension.
class SkipLines final
{
public:
    static constexpr std::size_t kNamedLines = 500;

    // tag: the lines' log tag; moreKey: the event key of the line that counts the rest.
    SkipLines(QString tag, QString moreKey);
    ~SkipLines();
    SkipLines(const SkipLines &) = delete;
    SkipLines &operator=(const SkipLines &) = delete;

    // A skip line: written while lines may be named, else only counted. The overload taking a
    // maker calls it only for a line that is written, so a skip past the bound costs no text.
    void warn(const QString &line);
    template <typename Make>
    void warn(const Make &make)
    {
        if (admit())
            write(make());
    }

    // How many skips were counted without a line of their own.
    std::size_t heldBack() const { return _heldBack; }

    // Writes the count line of the skips held back, once; the destructor does it at the latest.
    void finish();

private:
    // Counts one skip; true while it may still be named in a line of its own.
    bool admit();
    void write(const QString &line) const;

    QString _tag;
    QString _moreKey;
    std::size_t _named = 0;
    std::size_t _heldBack = 0;
};
