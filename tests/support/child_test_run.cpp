/*
 * Reruns this test executable as a child process with a gtest filter and a changed environment,
 * then judges the child's merged output. run copies the system environment, applies the changes
 * and sets KESTROVA_TEST_CHILD, which is what isChild looks for.
 */
#include "support/child_test_run.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace {
const QString kChildVariable = QStringLiteral("KESTROVA_TEST_CHILD");
} // namespace

namespace ChildTestRun {

bool Outcome::passed() const
{
    // [1-9]\d* rejects "0 tests", so a filter that matches nothing fails.
    static const QRegularExpression ranSome(QStringLiteral(R"(\[  PASSED  \] [1-9]\d* tests?\.)"));
    return exitCode == 0 && QString::fromUtf8(output).contains(ranSome) && !output.contains("[  SKIPPED ]");
}

Outcome run(const QString &filter, const QProcessEnvironment &changes, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : changes.keys())
        env.insert(name, changes.value(name));
    env.insert(kChildVariable, QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter, QStringLiteral("--gtest_also_run_disabled_tests")});
    Outcome outcome;
    // On a start or finish timeout the child is killed, exitCode stays -1, and the output is
    // marked.
    if (!child.waitForStarted(30000) || !child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        outcome.output = child.readAll() + "\n(child did not finish)";
        return outcome;
    }
    outcome.output = child.readAll();
    // A crash keeps exitCode at -1.
    if (child.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = child.exitCode();
    return outcome;
}

bool isChild() { return qEnvironmentVariableIsSet(qPrintable(kChildVariable)); }

} // namespace ChildTestRun
