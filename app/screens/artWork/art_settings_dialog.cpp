#include "screens/artWork/art_settings_dialog.h"

#include "commons/storage/app_logger.h"

QCoro::Task<> ArtSettingsDialog::show(QWidget *context)
{
    Q_UNUSED(context);
    // The settings dialog is not part of the application yet.
    AppLogger::info(QStringLiteral("nav"), QStringLiteral("settings_dialog_open skipped reason=unavailable"));
    co_return;
}
