#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// The frame of every modal dialog: a title bar with a close button, the body and an optional
// footer, between minWidth and maxWidth wide and at most maxHeight high (85 % of the window's
// height when not given). Push it with Navigator::pushDialog.
class StyledDialogShell final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QWidget *child = nullptr;
        std::function<void()> onClose; // absent: the close button pops the dialog
        QWidget *footer = nullptr;
        double maxWidth = 420;
        double minWidth = 320;
        std::optional<double> maxHeight;
        QString fontType;
        // False for a dialog that only its own buttons close: no close button, and Escape leaves
        // it open.
        bool closeButton = true;
    };

    explicit StyledDialogShell(Options options, QWidget *parent = nullptr);
    // Makes the shell the whole content of host (a dialog widget that keeps its own state), whose
    // width then keeps to the shell's bounds.
    static StyledDialogShell *fill(QWidget *host, Options options);

    QString title() const;
    QWidget *body() const { return _child; }
    QWidget *footer() const { return _footer; }
    // The largest height on a window of the given height.
    int effectiveMaxHeight(int windowHeight) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onCloseClicked();
    void applySizeLimits();

    Options _options;
    QPointer<QWidget> _child;
    QPointer<QWidget> _footer;
    QLabel *_title = nullptr;
    QToolButton *_close = nullptr;
};
