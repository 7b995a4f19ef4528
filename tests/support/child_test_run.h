#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Runs tests of this executable again in a second process, for what one process cannot take
// back once done: the session bus it first reached, its scale factor, values written only at exit.
// The child's tests are disabled ones (DISABLED_…) that check isChild() and skip otherwise.
namespace ChildTestRun {

struct Outcome
{
    int exitCode = -1; // -1 when the child crashed or did not finish
    QByteArray output; // its standard output and error, merged

    // It ran every test of its filter and each passed (a filter matching none counts as failed).
    bool passed() const;
};

// This executable with only the tests of filter (disabled ones too), its environment the current
// one changed by changes.
Outcome run(const QString &filter, const QProcessEnvironment &changes = {}, int timeoutMs = 110000);

// True in a process started by run().
bool isChild();

} // namespace ChildTestRun
