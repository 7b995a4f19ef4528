/*
 * Builds the local add-to-list dialog: a StyledDialogShell frame holding an optional customer
 * section, a scroll area of list rows and a footer with the create button, then fills the rows
 * from the shop's list file through LocalListStore. Rows are virtual: only those in view exist as
 * OrderDialogRow widgets, kept by _madeRows and re-placed on every scroll or host resize from one
 * measured row pitch. Each "addCollect" on the bus, and each add the store did not refuse as
 * damaged, replaces _rows with the file's lists. Closing through the route and destruction share
 * one clean-up, guarded by _listening so it runs at most once. Virtual hooks let the server twin
 * replace loading, adding, counting and creating.
 */
#include "features/lists/order_dialog.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/dialog_route.h"
#include "provider/common_datas.h"
#include "features/lists/local_list_store.h"
#include "features/lists/qing_list_data.h"
#include "features/lists/qingdan_result.h"
#include "features/lists/order_dialog_row.h"
#include "widgets/styled_dialog_shell.h"
#include "widgets/styled_dialog_styles.h"

#include <QEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QString kAddCollect = QStringLiteral("addCollect");

} // namespace

// Delegates with the local bounds (min width 360, max width 520, max height 600) and builds at
// once; the protected constructor leaves _start to the subclass, whose constructor body is where
// the virtual _customerSection and _getData reach its overrides.
OrderDialog::OrderDialog(Json workId, std::function<void()> onCreate, QWidget *parent)
    : OrderDialog(std::move(workId), std::move(onCreate), Bounds{360, 520, 600}, parent)
{
    setObjectName(QStringLiteral("OrderDialog"));
    _start();
}

// Builds nothing yet; wiring the route's closed signal here means every way the route ends passes
// through _handleClosed.
OrderDialog::OrderDialog(Json workId, std::function<void()> onCreate, Bounds bounds, QWidget *parent)
    : QWidget(parent)
    , _onCreate(std::move(onCreate))
    , _workId(std::move(workId))
    , _bounds(bounds)
{
    // The opener's work, readable by whoever holds only the widget.
    setProperty("workId", jsonText(_workId));
    _route = new DialogRoute(this);
    connect(_route, &DialogRoute::closed, this, &OrderDialog::_handleClosed);
}

OrderDialog::~OrderDialog()
{
    // The children go after this object's members: their last resizes and scroll changes must
    // not place rows from a list that is gone.
    if (_rowsHost)
        _rowsHost->removeEventFilter(this);
    if (_scroll)
        disconnect(_scroll->verticalScrollBar(), nullptr, this, nullptr);
    // Deleted without its route ending first (the opener went): the same clean-up.
    if (_listening) {
        bus().off(kAddCollect, _addCollect);
        _listening = false;
        commonDatas::instance().changeqingdanformstatus(false);
    }
}

// The font type read here is handed to the shell, the footer button and every row, including the
// probe row that measures the pitch.
void OrderDialog::_start()
{
    _fonttype = SharedHelper::getString(QStringLiteral("fonttype"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("orderDialogBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The base hook returns null, so the local dialog has no section above the rows.
    if (QWidget *customer = _customerSection())
        column->addWidget(customer);

    _scroll = new QScrollArea(body);
    _scroll->setObjectName(QStringLiteral("orderDialogRows"));
    // With a resizable widget the host takes the viewport's width, while the minimum height set in
    // _redrawRows gives the scroll range for all rows, made or not.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsHost = new QWidget;
    _rowsHost->setObjectName(QStringLiteral("orderDialogRowsHost"));
    _scroll->setWidget(_rowsHost);
    // The host's resizes re-place the rows at the new width through eventFilter.
    _rowsHost->installEventFilter(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _redrawRows(); });
    column->addWidget(_scroll, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("orderDialogFooter"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setStyleSheet(QStringLiteral("#orderDialogFooter { background: white; border-bottom-left-radius: 14px;"
                                         " border-bottom-right-radius: 14px; }"));
    auto *create = new QPushButton(QStringLiteral("+ 创建清单"), footer);
    create->setObjectName(QStringLiteral("orderDialogCreateButton"));
    create->setAccessibleName(QStringLiteral("+ 创建清单"));
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(styledDialogOutlinedButtonStyle());
    create->setFont(styledDialogButtonTextStyle(_fonttype));
    connect(create, &QPushButton::clicked, this, [this] { _onCreateTapped(); });
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 12, 16, 16);
    footerColumn->addWidget(create);

    // onClose goes through close(), so the shell's close button ends the route and the usual
    // clean-up runs.
    _shell = StyledDialogShell::fill(this, {.title = QStringLiteral("请选择清单"),
                                            .child = body,
                                            .onClose = [this] { close(); },
                                            .footer = footer,
                                            .maxWidth = _bounds.maxWidth,
                                            .minWidth = _bounds.minWidth,
                                            .maxHeight = _bounds.maxHeight,
                                            .fontType = _fonttype});
    setMaximumHeight(int(_bounds.maxHeight));
    // Opens at 60% of the maximum height: 600 × 0.6 = 360 here, 620 × 0.6 = 372 for the server
    // twin.
    resize(int(_bounds.minWidth), int(_bounds.maxHeight * 0.6));

    QPointer<OrderDialog> self(this);
    // The listener holds a QPointer rather than this, so a notice that reaches a deleted dialog
    // does nothing.
    _addCollect = bus().on(kAddCollect, [self](const Json &) {
        if (self) {
            auto reload = self->_getData();
            Q_UNUSED(reload)
        }
    });
    // Marks that one off() and one flag reset are owed; _handleClosed and the destructor both test
    // and clear it.
    _listening = true;
    // The load is started and not awaited; its lists arrive later through _showFile.
    auto load = _getData();
    Q_UNUSED(load)
}

void OrderDialog::close() { _route->close(); }

void OrderDialog::_handleClosed()
{
    if (_listening) {
        bus().off(kAddCollect, _addCollect);
        _listening = false;
        commonDatas::instance().changeqingdanformstatus(false);
    }
    // Runs after the shared clean-up; the server twin empties its rows here.
    _onClosed();
}

void OrderDialog::_setRows(QList<Json> rows)
{
    _rows = std::move(rows);
    _redrawRows();
}

void OrderDialog::_redrawRows()
{
    if (!_rowsHost || !_scroll)
        return;
    const int count = int(_rows.size());
    // The pitch is measured once, from a probe row showing the first list, and kept across
    // reloads, so every row gets that height; with no rows nothing is measured and the pitch used
    // below falls back to 1.
    if (_rowPitch <= 0 && count > 0) {
        OrderDialogRow probe(QString(), 0, _fonttype, _rowsHost);
        _showList(&probe, 0);
        _rowPitch = std::max(1, probe.sizeHint().height());
    }
    const int pitch = std::max(1, _rowPitch);
    // Computed in 64 bits and capped at QWIDGETSIZE_MAX; e.g. 500 lists at a 64 px pitch give a
    // 32000 px host.
    _rowsHost->setMinimumHeight(int(std::min<qint64>(qint64(count) * pitch, QWIDGETSIZE_MAX)));
    const int width = _rowsHost->width();
    // The range in view is taken from the scroll position and viewport height; rows come from
    // _newRow and each is filled and placed for its index at the host's full width.
    _madeRows.update({
        .range = VisibleRows::of(_scroll->verticalScrollBar()->value(), _scroll->viewport()->height(), pitch, count),
        .count = count,
        .make = [this](int) { return _newRow(); },
        .place =
            [this, width, pitch](OrderDialogRow *row, int index, bool) {
                _showList(row, index);
                // Row index 3 at a 64 px pitch sits at y = 192.
                row->setGeometry(0, index * pitch, width, pitch);
            },
        .focusOf = [](OrderDialogRow *row) -> QWidget * { return row->addButton(); },
    });
}

OrderDialogRow *OrderDialog::_newRow()
{
    // Created empty: place fills it with the list of its current index.
    auto *row = new OrderDialogRow(QString(), 0, _fonttype, _rowsHost);
    // The row asks which list it shows at the tap: it may have shown others since.
    connect(row, &OrderDialogRow::addClicked, this, [this, row] {
        // The bounds check covers a reload that shrank _rows after the row was placed.
        const int shown = _madeRows.indexOf(row);
        if (shown >= 0 && shown < _rows.size())
            _onAddTapped(_rows[shown]);
    });
    return row;
}

void OrderDialog::_showList(OrderDialogRow *row, int index)
{
    // A reload may change a kept row's list as well.
    const Json &list = _rows[index];
    // The name goes through QingListData::shownName and the count through the virtual _countOf, so
    // the twins count differently.
    row->setList(QingListData::shownName(list), _countOf(list));
}

bool OrderDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the rows host trigger a redraw; every event still goes on to the base
    // filter.
    if (watched == _rowsHost && event->type() == QEvent::Resize)
        _redrawRows();
    return QWidget::eventFilter(watched, event);
}

// Each call opens the current shop's store and re-reads the whole file; self is checked after the
// awaits because the dialog may have closed meanwhile.
QCoro::Task<> OrderDialog::_getData()
{
    QPointer<OrderDialog> self(this);
    QCoro::Task<LocalListStore> opening = LocalListStore::forCurrentShop();
    const LocalListStore store = co_await std::move(opening);
    QCoro::Task<LocalListResult> reading = store.loadLists();
    const LocalListResult result = co_await std::move(reading);
    if (!self)
        co_return;
    if (!result.ok()) {
        // A damaged file is left as it is; the rows stay as they were.
        AppToast::show(result.userMessage(), self);
        co_return;
    }
    self->_showFile(result.lists);
}

// A value that is not an array gives no rows; elements that are not objects, or that
// QingListData::takesWorks rejects, are left out.
void OrderDialog::_showFile(const Json &lists)
{
    QList<Json> rows;
    if (lists.is_array()) {
        for (const Json &list : lists) {
            // Nothing could be added to a list without a usable id.
            if (list.is_object() && QingListData::takesWorks(list))
                rows.append(list);
        }
    }
    _setRows(std::move(rows));
}

void OrderDialog::_onAddTapped(const Json &row)
{
    // A row whose id is no usable id text adds nothing and shows no message.
    const std::optional<QString> listId = LocalListStore::idText(row.value("id", Json()));
    if (!listId)
        return;
    auto adding = _addPro(*listId);
    Q_UNUSED(adding)
}

QCoro::Task<> OrderDialog::_addPro(QString listId)
{
    QPointer<OrderDialog> self(this);
    // The work id must pass the same idText check; otherwise nothing is read or written.
    const std::optional<QString> work = LocalListStore::idText(_workId);
    if (!work)
        co_return;
    // The store reads the file afresh and adds the work as text, once; the rows then show the
    // file, so an addition that could not be saved never shows.
    QCoro::Task<LocalListStore> opening = LocalListStore::forCurrentShop();
    const LocalListStore store = co_await std::move(opening);
    QCoro::Task<LocalListResult> adding = store.addWork(listId, *work);
    const LocalListResult result = co_await std::move(adding);
    if (!self)
        co_return;
    // On SaveFailed the result holds the lists as read before the change, so the rows show the
    // file without the addition beside the toast; on Damaged the rows stay and only the toast
    // shows.
    if (result.status != LocalListResult::Status::Damaged)
        self->_showFile(result.lists);
    if (!result.ok())
        AppToast::show(result.userMessage(), self);
}

// The local twin opens the new-list dialog with no precondition.
void OrderDialog::_onCreateTapped()
{
    if (_onCreate)
        _onCreate();
}

// The count is the length of the `details` array; a missing or non-array `details` counts 0.
qint64 OrderDialog::_countOf(const Json &row) const
{
    const auto it = row.find("details");
    return it != row.end() && it->is_array() ? qint64(it->size()) : 0;
}
