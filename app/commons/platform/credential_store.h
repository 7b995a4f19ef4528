#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The one remembered sign-in password. It lives only in the desktop's credential store (the
// secret service); when no store answers, nothing is kept anywhere and a WARN line says so.
// Results never carry the password into a log line.
class CredentialStore final
{
public:
    CredentialStore() = delete;

    // The stored password; nullopt when none is stored or the store cannot be reached.
    static QCoro::Task<std::optional<QString>> readRememberedPassword();
    // False when the store did not keep it.
    static QCoro::Task<bool> saveRememberedPassword(QString password);
    // True when no password remains stored (also when none was stored).
    static QCoro::Task<bool> deleteRememberedPassword();

    // Test processes share one secret service; each keeps its entry under a service of its own.
    static void setServiceForTests(const QString &serviceName);
};
