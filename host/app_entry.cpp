// The app library's door for the program (host/launcher/app_module.h): the channel handlers,
// the app in the window, the run to the end.
#include "channel_handler_registration.h"
#include "commons/platform/method_channel.h"
#include "main/app_main.h"
#include "program_run.h"

#include <QWidget>
#include <memory>

extern "C" Q_DECL_EXPORT int kestrovaRunApp(QWidget *window)
{
    std::unique_ptr<QWidget> owned(window);
    // Every handler is in place before the library's first channel call.
    registerChannelHandlers(ChannelRegistry::instance());
    appMain(owned.get());
    return ProgramRun::exec(std::move(owned));
}
