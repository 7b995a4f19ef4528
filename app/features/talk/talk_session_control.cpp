#include "features/talk/talk_session_control.h"

#include <QPointer>

namespace {

// Answers while no talk controller is installed: nothing is held, so nothing blocks.
class IdleTalkSessionControl final : public TalkSessionControl
{
public:
    TalkSessionStatus status() const override { return TalkSessionStatus::idle; }
    bool canChangeCustomer() const override { return true; }
    QCoro::Task<> prepareForExit(QString) override { co_return; }
};

IdleTalkSessionControl &idleControl()
{
    static IdleTalkSessionControl idle;
    return idle;
}

QPointer<TalkSessionControl> &installed()
{
    static QPointer<TalkSessionControl> controller;
    return controller;
}

} // namespace

TalkSessionControl::TalkSessionControl(QObject *parent)
    : QObject(parent)
{
}

TalkSessionControl::~TalkSessionControl() = default;

TalkSessionControl *TalkSessionControl::current()
{
    if (TalkSessionControl *controller = installed())
        return controller;
    return &idleControl();
}

TalkSessionControl *TalkSessionControl::installNotifier() { return &idleControl(); }

void TalkSessionControl::install(TalkSessionControl *controller)
{
    TalkSessionControl *before = current();
    installed() = controller;
    if (controller) {
        // A destroyed controller hands back to the idle one; followers must hear of it.
        QObject::connect(controller, &QObject::destroyed, &idleControl(),
                         [] { Q_EMIT idleControl().installedChanged(); });
    }
    if (current() != before)
        Q_EMIT idleControl().installedChanged();
}
