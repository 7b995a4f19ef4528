#pragma once

#include <QDir>
#include <QString>
#include <qcoro/qcorotask.h>

namespace TestEnv {

// Points HOME, the XDG folders and TMPDIR into root, creating them.
void pointHomeAt(const QString &root);
QString homePath();
// A fresh folder below HOME for one test.
QString makeDir(const QString &name);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs a task to completion on the current thread's event loop.
template<typename T>
T run(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<> &&task) { QCoro::waitFor(std::move(task)); }

// Processes events until pred() holds or timeoutMs passes; returns pred().
// Generous by default: a loaded two-core machine can take seconds for what takes milliseconds here.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 20000);

} // namespace TestEnv
