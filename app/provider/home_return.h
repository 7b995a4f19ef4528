#pragma once

class QWidget;

// The back steps to the home screen (the function panel's "返回首页", the top bar's back) go
// through the home route guard, which replaces a screen that has nothing below it. A replaced
// screen is known to the talk only through the shared route name, so such a step records "home"
// there first, as every other jump records its target.
class HomeReturn final
{
public:
    HomeReturn() = delete;

    // Records "home" unless context's navigator will pop back to the page below instead (the
    // talk hears of that page from the navigator) or context is on no navigator (nothing moves).
    static void recordRoute(const QWidget *context);
};
