#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

// The viewer's keys, heard app-wide whatever holds the focus: Left and Right step through the
// photos, Backspace leaves. While a list form is open its fields need the keys too: the arrows
// act and pass on, Backspace is left to the form.
class PicLookKeys final : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        // False while the viewer is on its way out: the keys then belong to other screens.
        std::function<bool()> listening;
        std::function<void()> previous;
        std::function<void()> next;
        std::function<void()> back;
    };

    PicLookKeys(QWidget *viewer, Actions actions);
    ~PicLookKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the key was acted on and must not reach anything else.
    bool _handleKeyEvent(QKeyEvent *event);

    QPointer<QWidget> _viewer;
    Actions _actions;
};
