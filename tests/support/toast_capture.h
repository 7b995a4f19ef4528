#pragma once

#include <QStringList>

class QWidget;

namespace ToastCapture {

// The messages of the toasts showing over window, oldest first.
QStringList texts(const QWidget *window);

} // namespace ToastCapture
