#pragma once

class Navigator;
class QWidget;

// The step from a signed-in screen back to the sign-in form. Nothing of the session it leaves
// stays on the navigator's history: a Home left below Login would keep its listeners, its
// carousel and its video, and after the next sign-in 返回首页 would pop back to it instead of
// reaching a Home that runs its start-up.
class LoginReturn final
{
public:
    LoginReturn() = delete;

    // Closes every dialog and removes every other page, then replaces the page that holds screen
    // with Login. Without screen (it went while the caller waited), the top page stands in for
    // it on navigator. Returns false when there is no navigator to do it on.
    static bool replaceWithLogin(const QWidget *screen, Navigator *navigator = nullptr);
};
