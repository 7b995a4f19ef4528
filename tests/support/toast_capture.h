#pragma once

#include <QList>
#include <QStringList>

class AppToastBubble;
class QWidget;

namespace ToastCapture {

// The toasts showing over window, oldest first.
QList<AppToastBubble *> bubbles(const QWidget *window);

// The messages of the toasts showing over window, oldest first.
QStringList texts(const QWidget *window);

} // namespace ToastCapture
