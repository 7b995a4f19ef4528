#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class DialogRoute;
class QLineEdit;

// "新建清单": names a new selection list. This class is the local twin, which puts the new list at
// the head of the shop's list file; OrderFormNet asks the server to make it for the current
// customer. After success both emit "addCollect" (the add-to-list dialog below shows the new list)
// and close; a failure keeps the dialog open with its name.
class OrderForm : public QWidget
{
    Q_OBJECT
public:
    explicit OrderForm(QWidget *parent = nullptr);

    static constexpr int kToastMs = 2000;

    QString typedName() const;
    void close();

protected:
    struct ForServer
    {
    };
    OrderForm(ForServer, QWidget *parent);
    void _start();

    // Runs with the typed text, untrimmed, once it is not blank.
    virtual QCoro::Task<> _sure(QString name);
    bool _isOpen() const { return _open; }

private:
    void _confirm();

    DialogRoute *_route = nullptr;
    QLineEdit *_name = nullptr;
    bool _open = true;
};
