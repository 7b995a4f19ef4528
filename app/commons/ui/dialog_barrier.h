#pragma once

#include <QWidget>

// The dimmed layer under a dialog route, holding the dialog in its middle. It makes the dialog
// behave as a desktop dialog does: Tab and Shift+Tab move the focus only among the dialog's
// controls, and an Escape that the dialog leaves unhandled is reported here (so it never reaches
// the window, where it would leave full screen).
class DialogBarrier final : public QWidget
{
    Q_OBJECT
public:
    // A dialog content with this property set to true stays open on Escape.
    static constexpr const char *kKeepOnEscape = "keepOnEscape";

    DialogBarrier(QWidget *host, QWidget *content);

    QWidget *content() const { return _content; }
    // Gives the focus to the dialog's first control (the dialog itself when it has none), unless
    // it is inside the dialog already.
    void focusContent();
    // An Escape pressed while a dialog is shown in the window belongs to the topmost dialog,
    // wherever the focus was: it reaches that dialog (which then closes unless it keeps itself
    // open) and never the window behind. False when no dialog is shown.
    static bool escapeTopmost(QWidget *window);

Q_SIGNALS:
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    bool _takesTabFocus(const QWidget *widget) const;

    QWidget *_content;
};
