#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// A question with "取消" and one confirming button, in the styled dialog frame, pushed as a
// dialog route over the context's navigator (or the global one). Its parts are named after
// namePrefix ("…Body", "…Message", "…Failure", "…Dialog") and the buttons by their own names, so
// tests and screen readers find each part.
class ConfirmDialog final
{
public:
    ConfirmDialog() = delete;

    struct Spec
    {
        QString routeName;
        QString namePrefix;    // e.g. "refreshAllConfirm": "refreshAllConfirmBody", …
        QString title;
        QString message;       // plain text
        QString confirmText;
        QString confirmName;   // the confirming button's object name
        QString cancelName;    // the cancel button's object name
        QString fontType;
        double minWidth = 320;
        bool barrierCloses = true; // a click beside the dialog answers false
        // When set, the confirming button runs it, and the dialog closes (answering true) only
        // once it succeeds; after a failure it stays open and shows failureText under the message.
        std::function<QCoro::Task<bool>()> confirmAction;
        QString failureText;
    };

    // True only for the confirming button; "取消", the frame's close and the barrier answer false.
    // nullopt when no navigator could show it.
    static QCoro::Task<std::optional<bool>> ask(QWidget *context, Spec spec);
};
