#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class Navigator;

// One entry of a navigator's history: a screen (page) in the stacked area, or a modal dialog
// shown over the whole window. Its navigator deletes it later once it is popped or removed.
class Route final : public QObject
{
    Q_OBJECT
public:
    enum class Kind { page, dialog };

    const QString &name() const { return _name; }
    const QVariantMap &arguments() const { return _arguments; }
    Kind kind() const { return _kind; }
    bool isPage() const { return _kind == Kind::page; }
    // The page widget, or the dialog's content widget.
    QWidget *widget() const { return _widget; }
    Navigator *navigator() const;
    // On its navigator's history (not yet popped, replaced or removed).
    bool isActive() const { return _active; }
    bool isCurrent() const;

    bool isFinished() const { return _finished; }
    QVariant result() const { return _result; }
    // Resolves with the value the route was popped with (empty when removed or replaced).
    QCoro::Task<QVariant> popped();

    // Asked by Navigator::maybePop; false keeps the route.
    void setWillPop(std::function<bool()> willPop) { _willPop = std::move(willPop); }
    bool willPop() const { return !_willPop || _willPop(); }

Q_SIGNALS:
    void finished(const QVariant &result);

private:
    friend class Navigator;
    Route(Navigator *navigator, QString name, QVariantMap arguments, Kind kind, QWidget *widget);
    ~Route() override;
    void finish(const QVariant &result);

    QPointer<QObject> _navigator;
    QString _name;
    QVariantMap _arguments;
    Kind _kind;
    QPointer<QWidget> _widget;
    QPointer<QWidget> _barrier; // dialogs only: the full-window layer holding the content
    QPointer<QWidget> _focusBefore; // dialogs only: what held the focus when the dialog opened
    bool _closeOnBarrierTap = false;
    bool _heldUnderDialog = false; // disabled by its navigator while a dialog lies above it
    bool _active = true;
    bool _finished = false;
    QVariant _result;
    std::function<bool()> _willPop;
};
