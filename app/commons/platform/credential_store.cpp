/*
 * Remembers one sign-in password through QtKeychain. Each call builds a read, write or delete job
 * for one fixed key under the service name. It runs the job through runJob with a ten-second limit
 * and turns the outcome into the public result. Failures other than a missing entry are logged by
 * operation, error code and error text only.
 */
#include "commons/platform/credential_store.h"

#include "commons/storage/app_logger.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace {

// A function-local static, so that setServiceForTests can change the name before later jobs read
// it.
QString &service()
{
    static QString name = QStringLiteral("kestrova");
    return name;
}
const QString kKey = QStringLiteral("remembered_password");
// A secret service that waits for an unlock prompt nobody answers must not hold the sign-in.
constexpr std::chrono::milliseconds kJobTimeout{10000};

// The defaults describe a job that never reported: not finished and OtherError, so a timed-out
// outcome carries OtherError and "timed out".
struct JobOutcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
};

template<typename JobT>
JobT *makeJob()
{
    auto *job = new JobT(service());
    job->setKey(kKey);
    // Without a secret service the password is simply not remembered; never a clear-text file.
    job->setInsecureFallback(false);
    return job;
}

// Starts the job and waits for it; the job deletes itself once finished.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, std::function<void(QKeychain::Job *)> onFinished = {})
{
    JobOutcome outcome;
    // The handler captures outcome by reference from this coroutine's frame. onFinished runs
    // inside it, so it can read the job's data from j.
    QObject::connect(job, &QKeychain::Job::finished, job, [&outcome, onFinished](QKeychain::Job *j) {
        outcome.finished = true;
        outcome.error = j->error();
        outcome.errorText = j->errorString();
        if (onFinished)
            onFinished(j);
    });
    // The wait is set up before start(), so it is in place before the job can report.
    auto done = qCoro(job, &QKeychain::Job::finished, kJobTimeout);
    job->start();
    co_await std::move(done);
    if (!outcome.finished) {
        // The job may still finish later; it must not write into this frame then.
        QObject::disconnect(job, &QKeychain::Job::finished, job, nullptr);
        outcome.errorText = QStringLiteral("timed out");
    }
    co_return outcome;
}

void warnUnavailable(const char *op, const JobOutcome &outcome)
{
    AppLogger::warn(QStringLiteral("io"), QStringLiteral("credential_store_failed op=%1 code=%2 err=%3")
                                              .arg(QLatin1String(op))
                                              .arg(int(outcome.error))
                                              .arg(outcome.errorText));
}

} // namespace

QCoro::Task<std::optional<QString>> CredentialStore::readRememberedPassword()
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>();
    std::optional<QString> password;
    const JobOutcome outcome = co_await runJob(job, [&password](QKeychain::Job *j) {
        // password is set only on NoError, so any other outcome leaves it empty.
        if (j->error() == QKeychain::NoError)
            password = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
    });
    // A missing entry is the normal no-password case and is not logged.
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        warnUnavailable("read", outcome);
        co_return std::nullopt;
    }
    co_return password;
}

QCoro::Task<bool> CredentialStore::saveRememberedPassword(QString password)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(password);
    const JobOutcome outcome = co_await runJob(job);
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        warnUnavailable("write", outcome);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> CredentialStore::deleteRememberedPassword()
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>();
    const JobOutcome outcome = co_await runJob(job);
    // Deleting an entry that is not there counts as success, since none remains stored.
    if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        co_return true;
    warnUnavailable("delete", outcome);
    co_return false;
}

void CredentialStore::setServiceForTests(const QString &serviceName) { service() = serviceName; }
