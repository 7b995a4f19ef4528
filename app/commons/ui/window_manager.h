#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

// The application's main window as the rest of the system sees it: full screen, focus, showing
// and a guard against closing. Screens and services use it without touching the widget.
class WindowManager final : public QObject
{
    Q_OBJECT
public:
    // Takes false to keep the window open.
    using CloseGuard = std::function<bool()>;

    static WindowManager &instance();

    // The host hands over its window once; a later call moves to another window.
    void attach(QWidget *window);
    QWidget *window() const { return _window; }
    bool hasWindow() const { return !_window.isNull(); }

    // Resolves once a window is attached and has been laid out (ready to be shown).
    QCoro::Task<> waitUntilReadyToShow();
    void show();
    // Resolves once the window reports the new state, or after a short time when it never does.
    QCoro::Task<> setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    QCoro::Task<> focus();
    bool isFocused() const;

    // While on, a close request leaves the window open and emits closeRequested.
    void setPreventClose(bool prevent);
    bool isPreventClose() const { return _preventClose; }
    // Asked on every close request that close prevention lets through; false vetoes it.
    void setCloseGuard(CloseGuard guard) { _closeGuard = std::move(guard); }
    // Closes the window past prevention and guard.
    void destroyWindow();

Q_SIGNALS:
    void closeRequested();
    void focused();
    void blurred();
    void fullScreenChanged(bool fullScreen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowManager() = default;
    bool allowClose();

    QPointer<QWidget> _window;
    bool _preventClose = false;
    bool _closingForGood = false;
    CloseGuard _closeGuard;
};
