#pragma once

// The real home screen in a shown window, on a navigator with the application's route observers,
// over the talk controller's fixture: the home screen makes the app-wide talk controller.
#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "commons/ui/window_manager.h"
#include "features/home/home.h"
#include "features/home/home_startup_guards.h"
#include "features/talk/talk_route_observer.h"
#include "talk_controller_fixture.h"

#include <QHBoxLayout>

namespace TalkTesting {

class TalkHomeTest : public TalkSessionControllerTest
{
protected:
    void SetUp() override
    {
        TalkSessionControllerTest::SetUp();
        SharedHelper::setString("isLogin", "yes");
        SharedHelper::setString("qingdantype", "1");
        HomeStartupGuards::instance().lastStartupAtMs = HomeStartupGuards::nowMs(); // no start-up traffic
        window.resize(1280, 800);
        WindowManager::instance().attach(&window);
        navigator = new Navigator(&window);
        navigator->addObserver(&appRouteObserver());
        navigator->addObserver(talkRouteObserver());
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        Navigator::setGlobal(navigator);
        window.show();
        navigator->pushAndRemoveAll(QStringLiteral("home"), new Home());
    }
    void TearDown() override
    {
        if (TalkSessionController *talk = app())
            TestEnv::run(talk->backgroundUploadResult());
        Navigator::setGlobal(nullptr);
        HomeStartupGuards::resetForTests();
        TalkSessionControllerTest::TearDown();
    }

    // The app-wide controller the home screen made.
    static TalkSessionController *app() { return qobject_cast<TalkSessionController *>(TalkSessionControl::current()); }

    QWidget window;
    Navigator *navigator = nullptr;
};

} // namespace TalkTesting
