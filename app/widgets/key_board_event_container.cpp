#include "widgets/key_board_event_container.h"

#include "commons/storage/app_logger.h"
#include "commons/ui/dialog_barrier.h"
#include "commons/ui/window_help.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <optional>

namespace {

using namespace std::chrono_literals;
constexpr auto escDebounce = 600ms;

KeyBoardEventContainer::Clock g_clock;
// Unset means the start of time: the first Escape always acts.
std::optional<std::chrono::steady_clock::time_point> g_lastEscAt;

std::chrono::steady_clock::time_point now()
{
    return g_clock ? g_clock() : std::chrono::steady_clock::now();
}

bool plainKey(const QKeyEvent *event)
{
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

KeyBoardEventContainer::KeyBoardEventContainer(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _child(child)
{
    setObjectName(QStringLiteral("keyBoardEventContainer"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

KeyBoardEventContainer::~KeyBoardEventContainer()
{
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
}

// A time taken on another clock means nothing on the new one.
void KeyBoardEventContainer::setClockForTests(Clock clock)
{
    g_clock = std::move(clock);
    g_lastEscAt.reset();
}

void KeyBoardEventContainer::showEvent(QShowEvent *event)
{
    watchWindow();
    QWidget::showEvent(event);
}

// Keys pressed where the focus lies outside this container (a dialog layer, the bare window)
// end at the window; they are handled there the same way.
void KeyBoardEventContainer::watchWindow()
{
    QWidget *host = window();
    if (host == this || host == _watchedWindow)
        return;
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    _watchedWindow = host;
    host->installEventFilter(this);
}

void KeyBoardEventContainer::keyPressEvent(QKeyEvent *event)
{
    if (plainKey(event) && handleKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool KeyBoardEventContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (plainKey(key) && handleKey(key->key())) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool KeyBoardEventContainer::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    case Qt::Key_Escape:
        // While a dialog is shown the key is the dialog's, even when the focus was left behind it.
        if (DialogBarrier::escapeTopmost(window()))
            return true;
        onEscape();
        return true;
    default:
        return false;
    }
}

void KeyBoardEventContainer::onEscape()
{
    const auto at = now();
    if (g_lastEscAt && at - *g_lastEscAt < escDebounce) {
        AppLogger::info(QStringLiteral("nav"), QStringLiteral("esc_ignored reason=debounce"));
        return;
    }
    g_lastEscAt = at;
    WindowHelp::unFullScreen(); // not waited for
    Q_EMIT unFullRequested();
}
