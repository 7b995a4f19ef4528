#pragma once

#include "commons/event_bus.h"
#include "commons/json_util.h"
#include "commons/ui/keyed_rows.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class DialogRoute;
class OrderDialogRow;
class QPushButton;
class QScrollArea;
class StyledDialogShell;

// "请选择清单": adds the work on screen to one of the lists. This class is the local twin, which
// works on the shop's list file; OrderDialogNet is the server twin, which works on the current
// customer's server lists and adds a customer section. Both show the same rows and footer, reload
// on every "addCollect", and on closing (however it happens) stop listening and clear the
// list-form-open flag.
class OrderDialog : public QWidget
{
    Q_OBJECT
public:
    // onCreate opens the matching new-list dialog over this one.
    OrderDialog(Json workId, std::function<void()> onCreate, QWidget *parent = nullptr);
    ~OrderDialog() override;

    const Json &workId() const { return _workId; }
    const QList<Json> &rows() const { return _rows; }
    // Closes the dialog's route.
    void close();

protected:
    struct Bounds
    {
        double minWidth;
        double maxWidth;
        double maxHeight;
    };
    // For the server twin, which builds itself once its own members exist.
    OrderDialog(Json workId, std::function<void()> onCreate, Bounds bounds, QWidget *parent);
    // Builds the frame, reads the rows and starts listening to "addCollect".
    void _start();

    // The twins' differences.
    virtual QWidget *_customerSection() { return nullptr; }
    virtual QCoro::Task<> _getData();
    virtual void _onAddTapped(const Json &row);
    virtual void _onCreateTapped();
    virtual qint64 _countOf(const Json &row) const;
    virtual void _onClosed() {}

    void _setRows(QList<Json> rows);
    // Shows the rows in view; a shop may keep hundreds of lists.
    void _redrawRows();
    QString _fontType() const { return _fonttype; }
    std::function<void()> _onCreate;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void _handleClosed();
    OrderDialogRow *_newRow();
    void _showList(OrderDialogRow *row, int index);
    QCoro::Task<> _addPro(QString listId);
    void _showFile(const Json &lists);

    Json _workId;
    Bounds _bounds;
    QString _fonttype = QStringLiteral("1");
    QList<Json> _rows;
    QPointer<QWidget> _rowsHost;
    QScrollArea *_scroll = nullptr;
    KeyedRows<OrderDialogRow> _madeRows;
    int _rowPitch = 0;
    StyledDialogShell *_shell = nullptr;
    DialogRoute *_route = nullptr;
    EventBus::ListenerId _addCollect = 0;
    bool _listening = false;
};
