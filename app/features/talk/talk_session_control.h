#pragma once

#include "features/talk/talk_session_status.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// What the screens need of the app-wide talk controller: the status of the talk it holds, a
// change signal, whether the customer may change, and ending a talk before the account signs
// out. Until a controller is installed an idle one answers (customer change allowed, exit at
// once).
class TalkSessionControl : public QObject
{
    Q_OBJECT
public:
    ~TalkSessionControl() override;

    // The installed controller, or the idle one; never null.
    static TalkSessionControl *current();
    // Makes controller the current one (not owned; when it is destroyed the idle one answers
    // again). Null restores the idle one.
    static void install(TalkSessionControl *controller);
    // Emits installedChanged() whenever the current controller changes, so widgets can follow.
    static TalkSessionControl *installNotifier();

    // The status of the held talk; idle when none is held.
    virtual TalkSessionStatus status() const = 0;
    // False while a talk is starting, recording, stopping or uploading.
    virtual bool canChangeCustomer() const = 0;
    // Ends or clears a talk before the app leaves the account (reason "logout", …).
    virtual QCoro::Task<> prepareForExit(QString reason) = 0;

Q_SIGNALS:
    // Any change of the held talk.
    void changed();
    // Only on the install notifier.
    void installedChanged();

protected:
    explicit TalkSessionControl(QObject *parent = nullptr);
};
