#include "commons/ui/dialog_barrier.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>

namespace {

// Space a dialog keeps from the window's edges.
constexpr int kSideMargin = 28;
constexpr int kTopBottomMargin = 24;

} // namespace

DialogBarrier::DialogBarrier(QWidget *host, QWidget *content)
    : QWidget(host), _content(content)
{
    setObjectName(QStringLiteral("dialogBarrier"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#dialogBarrier { background: rgba(0, 0, 0, 138); }"));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(kSideMargin, kTopBottomMargin, kSideMargin, kTopBottomMargin);
    layout->addWidget(content, 0, 0, Qt::AlignCenter);
}

void DialogBarrier::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DialogBarrier::_takesTabFocus(const QWidget *widget) const
{
    return widget && widget != this && isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)
           && widget->isVisibleTo(this) && widget->isEnabled();
}

bool DialogBarrier::focusNextPrevChild(bool next)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    // The focus chain runs through the whole window; only the dialog's own controls are taken,
    // and past its last one the chain starts again at its first.
    QWidget *candidate = start;
    for (int steps = 0; steps < 10000; ++steps) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start)
            break;
        if (_takesTabFocus(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true; // nothing else to go to: the focus stays in the dialog
}

void DialogBarrier::focusContent()
{
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        return;
    for (QWidget *candidate = nextInFocusChain(); candidate && candidate != this; candidate = candidate->nextInFocusChain()) {
        if (_takesTabFocus(candidate)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    _content->setFocus(Qt::OtherFocusReason);
}

void DialogBarrier::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusContent();
}

bool DialogBarrier::escapeTopmost(QWidget *window)
{
    if (!window)
        return false;
    // Dialogs are stacked in the order they were raised: the last shown child is on top.
    DialogBarrier *top = nullptr;
    for (QObject *child : window->children()) {
        auto *barrier = qobject_cast<DialogBarrier *>(child);
        if (barrier && barrier->isVisible())
            top = barrier;
    }
    if (!top)
        return false;
    // As if pressed inside the dialog: the dialog's own handling first, then its barrier's.
    top->focusContent();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QWidget *target = QApplication::focusWidget();
    QCoreApplication::sendEvent(target && top->isAncestorOf(target) ? target : top->_content, &escape);
    return true;
}
