#include "features/viewer/pic_look_keys.h"

#include "provider/common_datas.h"

#include <QApplication>
#include <QKeyEvent>

PicLookKeys::PicLookKeys(QWidget *viewer, Actions actions) : QObject(viewer), _viewer(viewer), _actions(std::move(actions))
{
    qApp->installEventFilter(this);
}

PicLookKeys::~PicLookKeys()
{
    qApp->removeEventFilter(this);
}

bool PicLookKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the application's filters once at its window before any widget: that is the
    // raw key-down, heard whatever holds the focus.
    if (event->type() == QEvent::KeyPress && watched->isWindowType())
        return _handleKeyEvent(static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

bool PicLookKeys::_handleKeyEvent(QKeyEvent *event)
{
    // A viewer not on screen leaves the keys to the screens that are; one under a dialog (which
    // its navigator disables) leaves them to the dialog until it closes.
    if (!_viewer || !_viewer->isVisible() || !_viewer->isEnabled() || !_actions.listening())
        return false;
    const bool formOpen = commonDatas::instance().qingdanformstatus();
    switch (event->key()) {
    case Qt::Key_Left:
        _actions.previous();
        break;
    case Qt::Key_Right:
        _actions.next();
        break;
    case Qt::Key_Backspace:
        if (formOpen)
            return false;
        _actions.back();
        break;
    default:
        return false;
    }
    return !formOpen;
}
