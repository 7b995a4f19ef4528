/*
 * Tells new toasts from old ones by bubble identity. The constructor records the bubbles already
 * showing, and _newBubbles lists the current bubbles that are not among them. next() also skips
 * the bubbles it has already handed out and records each one it returns. Both lists hold guarded
 * pointers, so a closed bubble becomes null instead of dangling.
 */
#include "support/toast_watch.h"

#include "commons/ui/app_toast_bubble.h"
#include "support/toast_capture.h"
#include "support/test_env.h"

#include <QWidget>

namespace {

bool among(const QList<QPointer<AppToastBubble>> &list, const AppToastBubble *bubble)
{
    // A bubble gone since leaves a null pointer, so a new one made at its address is not taken for it.
    for (const QPointer<AppToastBubble> &known : list)
        if (known && known.data() == bubble)
            return true;
    return false;
}

} // namespace

ToastWatch::ToastWatch(const QWidget *window)
    : _window(window)
{
    for (AppToastBubble *bubble : ToastCapture::bubbles(window))
        _before.append(bubble);
}

QList<AppToastBubble *> ToastWatch::_newBubbles() const
{
    QList<AppToastBubble *> found;
    for (AppToastBubble *bubble : ToastCapture::bubbles(_window))
        if (!among(_before, bubble))
            found.append(bubble);
    return found;
}

QStringList ToastWatch::newTexts() const
{
    QStringList texts;
    for (AppToastBubble *bubble : _newBubbles())
        texts << bubble->message();
    return texts;
}

QString ToastWatch::next(int timeoutMs)
{
    AppToastBubble *found = nullptr;
    TestEnv::waitUntil(
        [&] {
            for (AppToastBubble *bubble : _newBubbles())
                if (!among(_given, bubble)) {
                    found = bubble;
                    return true;
                }
            return false;
        },
        timeoutMs);
    // On a timeout nothing is recorded, so a later call can still return a toast that arrives
    // late.
    if (!found)
        return {};
    _given.append(found);
    return found->message();
}
