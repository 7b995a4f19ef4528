#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// What the function panel's "设置" opens on every screen that has it: the one settings dialog.
class ArtSettingsDialog final
{
public:
    ArtSettingsDialog() = delete;

    static QCoro::Task<> show(QWidget *context);
};
