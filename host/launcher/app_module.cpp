#include "app_module.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// A window that is never painted (hidden, on a platform without a screen) must not hold the
// start for ever.
constexpr int kFirstFrameLimitMs = 3000;

// Ends loop once the first paint of its window has returned.
class FirstPaintEnds final : public QObject
{
public:
    FirstPaintEnds(QWidget &window, QEventLoop &loop)
        : QObject(&window)
        , _loop(loop)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            QTimer::singleShot(0, &_loop, &QEventLoop::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop &_loop;
    bool _seen = false;
};

} // namespace

QString AppModule::defaultPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" KESTROVA_APP_MODULE_FILE);
}

void AppModule::_waitForFirstFrame(QWidget &window)
{
    if (!window.isVisible())
        return;
    QEventLoop loop;
    auto *watch = new FirstPaintEnds(window, loop);
    QTimer::singleShot(kFirstFrameLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    delete watch;
}

int AppModule::runAfterFirstFrame(std::unique_ptr<QWidget> window, const QString &path)
{
    _waitForFirstFrame(*window);
    // Never unloaded: its objects live until the process ends.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
    if (!entry) {
        std::fprintf(stderr, "kestrova: cannot load %s: %s\n", qPrintable(path), qPrintable(library.errorString()));
        return 1;
    }
    return entry(window.release());
}
