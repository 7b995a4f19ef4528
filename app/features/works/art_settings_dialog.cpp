/*
 * Opens the application settings through AppSettingsDialog's presenter and finishes when that task
 * finishes.
 */
#include "features/works/art_settings_dialog.h"

#include "features/settings/app_settings_dialog.h"

QCoro::Task<> ArtSettingsDialog::show(QWidget *context)
{
    QCoro::Task<> presented = AppSettingsDialog::_present(context);
    co_await presented;
}
