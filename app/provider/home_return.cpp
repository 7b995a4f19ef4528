#include "provider/home_return.h"

#include "commons/ui/navigator.h"
#include "provider/common_datas.h"

void HomeReturn::recordRoute(const QWidget *context)
{
    const Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator || navigator->canPop())
        return;
    commonDatas::instance().changeRouteName(QStringLiteral("home"));
}
