#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// How the catalogue screens, the home screen and the viewer open the application settings.
class ArtSettingsDialog final
{
public:
    ArtSettingsDialog() = delete;
    // Completes when the settings dialog closes.
    static QCoro::Task<> show(QWidget *context);
};
