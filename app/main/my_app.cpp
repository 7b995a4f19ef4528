/*
 * The root widget owns the app state and builds the frame: a global navigator starting on Login,
 * inside the keyboard handler. State comes before the UI, so initState runs before build.
 */
#include "main/my_app.h"

#include "commons/ui/app_route_observer.h"
#include "commons/ui/navigator.h"
#include "main/my_app_state.h"
#include "provider/common_datas.h"
#include "features/signin/login.h"
#include "features/talk/talk_route_observer.h"
#include "widgets/key_board_event_container.h"
#include "commons/ui/toast_overlay.h"

#include <QVBoxLayout>

MyApp::MyApp(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MyApp"));
    _state = new MyAppState(this);
    // Connected before initState, whose steps may ask for a frame through frameWanted. An update
    // here makes the paint that the state waits for.
    connect(_state, &MyAppState::frameWanted, this, qOverload<>(&QWidget::update));
    _state->initState();
    build();
}

void MyApp::build()
{
    auto *navigator = new Navigator();
    navigator->setObjectName(QStringLiteral("rootNavigator"));
    // Made global before any screen is pushed, so the Login screen can already reach it.
    Navigator::setGlobal(navigator);
    navigator->addObserver(&appRouteObserver());
    // The talk observer is optional; it is added only when one exists.
    if (RouteObserver *talkObserver = talkRouteObserver())
        navigator->addObserver(talkObserver);
    navigator->push(QStringLiteral("login"), new Login());

    auto *keyboard = new KeyBoardEventContainer(navigator);
    // The keyboard handler's un-full request is forwarded to the shared commonDatas state.
    connect(keyboard, &KeyBoardEventContainer::unFullRequested, this, [] { commonDatas::instance().changeUnFull(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(keyboard);

    // window() returns this widget itself when it has no parent, so the title and toast overlay
    // are set only when it sits inside a top-level window.
    if (QWidget *top = window(); top && top != this) {
        top->setWindowTitle(QStringLiteral("星屿"));
        ToastOverlay::forWindow(top);
    }
}
