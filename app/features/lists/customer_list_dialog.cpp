/*
 * Shows a modal list of customers (name, phone, list count, creation time) that can be searched
 * and paged on the client side. show() pushes the dialog through a Navigator and waits for its
 * route to pop, and the constructor builds the widgets and starts the first fetch on the next
 * event-loop turn. _fetch loads every matching row from CustomerListSource into _allRows.
 * _applyPage then cuts the current page into _pageRows, and _redrawBody and _redrawPager rebuild
 * their widgets from that state. Each fetch and each closing bumps _loadSerial, so any load that
 * is no longer the newest discards its result.
 */
#include "features/lists/customer_list_dialog.h"

#include "commons/storage/shared_helper.h"
#include "commons/ui/app_toast.h"
#include "commons/ui/dialog_route.h"
#include "commons/ui/navigator.h"
#include "commons/ui/route.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"
#include "provider/list_mode.h"
#include "widgets/loading_spinner.h"
#include "features/lists/customer_list_source.h"
#include "features/lists/list_detail_visit.h"
#include "features/lists/qingdan_result.h"
#include "commons/ui/screen_targets.h"
#include "features/talk/talk_events.h"
#include "widgets/styled_dialog_styles.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Width is 72% of the window, clamped to 520..1280 and then capped by the window width minus both
// side margins (see _fitToWindow).
constexpr double kWidthShare = 0.72;
constexpr int kMinWidth = 520;
constexpr int kMaxWidth = 1280;
constexpr double kHeightShare = 0.9;
constexpr int kSideMargin = 28;
constexpr int kTopBottomMargin = 24;
constexpr double kRadius = 14;
// Create times whose magnitude exceeds this are read as milliseconds, so 1700000000000 becomes
// 1700000000 seconds, while a seconds value such as 1700000000 is left as it is.
constexpr qint64 kMillisecondsAbove = 100000000000LL; // 1e11
// Times that fall after this year are shown as a blank cell.
constexpr int kLastShownYear = 9999;

const QString kSearchHint = QStringLiteral("搜索姓名或电话");
const QString kPageHint = QStringLiteral("页码");

QString cellText(const Json &row, const char *key) { return QingdanResult::textOf(row, key); }

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and phones come from the server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The number a create_time holds, or nullopt when it holds none.
std::optional<qint64> createTimeNumber(const Json &value)
{
    // A null create_time shows as a blank cell.
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        // An unsigned value above the qint64 maximum would not fit in get<qint64>(), so it counts
        // as no time.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        // Floats are truncated toward zero. The range test is written so that NaN fails it too,
        // because every comparison with NaN is false, and it keeps the value inside qint64's range
        // of about ±9.22e18.
        const double real = std::trunc(value.get<double>());
        if (!(real > -9.0e18 && real < 9.0e18))
            return std::nullopt;
        return qint64(real);
    }
    // Any other JSON value is read as trimmed text. Blank text or "0" means no time, and text that
    // is not a whole integer, such as "12.5", also gives nullopt.
    const QString text = jsonText(value).trimmed();
    if (text.isEmpty() || text == u"0")
        return std::nullopt;
    bool whole = false;
    const qint64 number = text.toLongLong(&whole);
    if (!whole)
        return std::nullopt;
    return number;
}

} // namespace

// ---- opening ----

QCoro::Task<> CustomerListDialog::show(QWidget *context)
{
    // The context's own Navigator is preferred and the global one is the fallback. With neither,
    // no dialog is ever created.
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    auto *dialog = new CustomerListDialog(context);
    // The task completes when the route pops. If pushDialog gives no route, it returns at once.
    QPointer<Route> route = navigator->pushDialog(QStringLiteral("customerListDialog"), dialog, {}, true);
    if (route)
        co_await route->popped();
}

// The list source is shared so that a running load can keep it alive. The DialogRoute is parented
// to the dialog and reports closing through _onClosed.
CustomerListDialog::CustomerListDialog(QWidget *hostContext, QWidget *parent)
    : QWidget(parent), _host(hostContext), _source(std::make_shared<CustomerListSource>(hostContext)),
      _route(new DialogRoute(this))
{
    setObjectName(QStringLiteral("customerListDialog"));
    setAccessibleName(kTitle);
    setAttribute(Qt::WA_TranslucentBackground);
    // The stored font type feeds every dialogFont call in the header, rows and buttons.
    _fontType = SharedHelper::getString(QStringLiteral("fonttype"));
    connect(_route, &DialogRoute::closed, this, &CustomerListDialog::_onClosed);
    _build();
    // Draws the body and pager once from the initial state, before any data has been requested.
    _applyPage();
    QPointer<CustomerListDialog> self(this);
    // Runs after the constructor has returned, on the next event-loop turn. The QPointer and the
    // _closed check skip the fetch if the dialog was deleted or closed in between.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->_closed) {
            auto fetching = self->_fetch();
            Q_UNUSED(fetching)
        }
    });
}

CustomerListDialog::~CustomerListDialog()
{
    // The filter is removed only while the watched window still exists.
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
}

// Closing goes through the route. The route's closed signal then runs _onClosed.
void CustomerListDialog::close() { _route->close(); }

void CustomerListDialog::_onClosed()
{
    // _closed is checked before new loads start and before a row can open its lists.
    _closed = true;
    // A load still running is no longer wanted.
    ++_loadSerial;
}

// ---- loading ----

QCoro::Task<> CustomerListDialog::_fetch()
{
    QPointer<CustomerListDialog> self(this);
    // The serial identifies this load. A later fetch or a closing changes _loadSerial, and
    // wanted() then turns false.
    const quint64 serial = ++_loadSerial;
    // The source outlives the dialog for as long as this load runs.
    std::shared_ptr<CustomerListSource> source = _source;
    _loading = true;
    _redrawBody();
    // wanted() is handed to the source and is checked again after the await, so a load that was
    // superseded never touches the dialog's state.
    auto wanted = [self, serial] { return self && !self->_closed && self->_loadSerial == serial; };
    QCoro::Task<CustomerListSource::Result> loading = source->loadNamedMembers(_keyword, wanted);
    const CustomerListSource::Result result = co_await std::move(loading);
    // A newer search, a reset or the dialog's closing has taken over.
    if (!wanted())
        co_return;
    // An abandoned result leaves the rows and the loading flag exactly as they were.
    if (result.abandoned)
        co_return;
    // On error every row is dropped and the page is redrawn empty. The message is shown as a toast
    // on the host only while the host still exists.
    if (result.error) {
        _emptyAll();
        if (_host)
            AppToast::show(result.error->message, _host, kToastMs);
        co_return;
    }
    if (!_host)
        co_return;
    // All matching rows are kept here. Paging and changing the page size later work on this list
    // without going back to the server.
    _allRows = result.rows;
    _total = int(_allRows.size());
    _loading = false;
    _applyPage();
    // The counter and the signal follow each applied load, whether it succeeded or failed.
    ++_loadsApplied;
    Q_EMIT loadApplied();
}

void CustomerListDialog::_emptyAll()
{
    _loading = false;
    _allRows.clear();
    _pageRows.clear();
    _total = 0;
    _applyPage();
    ++_loadsApplied;
    Q_EMIT loadApplied();
}

int CustomerListDialog::_totalPages() const
{
    // An empty list still counts as one page, so the clamp in _applyPage always has a valid range.
    if (_total <= 0)
        return 1;
    // Ceiling division: 23 rows at 10 per page gives (23 + 9) / 10 = 3 pages.
    return (_total + _pageSize - 1) / _pageSize;
}

void CustomerListDialog::_applyPage()
{
    // Keeps the page valid after the total shrinks. For example, page 5 becomes page 2 when a new
    // search returns 12 rows at 10 per page.
    _page = std::clamp(_page, 1, _totalPages());
    // Page 3 at 10 per page starts at row 20. With 23 rows, mid(20, 3) takes the last three.
    const qsizetype start = qsizetype(_pageSize) * (_page - 1);
    _pageRows.clear();
    if (start < _allRows.size())
        _pageRows = _allRows.mid(start, std::min<qsizetype>(_pageSize, _allRows.size() - start));
    _redrawBody();
    _redrawPager();
}

// Up to 9 pages are all listed. Beyond that only the first two, the last two and the current page
// with its neighbours are kept, and nullopt marks each gap. For 20 pages with the current page at
// 10 the result is 1 2 gap 9 10 11 gap 19 20, and at page 3 it is 1 2 3 4 gap 19 20.
QList<std::optional<int>> CustomerListDialog::pageItems(int totalPages, int current)
{
    QList<std::optional<int>> items;
    if (totalPages <= 9) {
        for (int n = 1; n <= totalPages; ++n)
            items << n;
        return items;
    }
    QList<int> pages;
    for (int n : {1, 2, current - 1, current, current + 1, totalPages - 1, totalPages}) {
        // Out-of-range neighbours (0 or totalPages + 1) and duplicates, such as page 2 when the
        // current page is 1, are dropped before sorting.
        if (n >= 1 && n <= totalPages && !pages.contains(n))
            pages << n;
    }
    std::sort(pages.begin(), pages.end());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0 && pages[i] - pages[i - 1] > 1)
            items << std::nullopt;
        items << pages[i];
    }
    return items;
}

QString CustomerListDialog::_formatCreateTime(const Json &value)
{
    std::optional<qint64> number = createTimeNumber(value);
    if (!number || *number == 0)
        return {};
    qint64 seconds = *number;
    if (seconds > kMillisecondsAbove || seconds < -kMillisecondsAbove)
        seconds /= 1000;
    // After scaling, zero or negative values give a blank cell, so times before 1970 are never
    // shown.
    if (seconds <= 0)
        return {};
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    if (!moment.isValid() || moment.date().year() > kLastShownYear)
        return {};
    // The date and the time are separated by two spaces.
    return moment.toString(QStringLiteral("yyyy-MM-dd  HH:mm"));
}

// ---- controls ----

void CustomerListDialog::_onSearch()
{
    // A new search starts again at page 1. Its fetch takes a new serial, so any load still running
    // is dropped when it ends.
    _keyword = _search->text().trimmed();
    _page = 1;
    auto fetching = _fetch();
    Q_UNUSED(fetching)
}

void CustomerListDialog::_onReset()
{
    // Reset clears both the field and the stored keyword, then loads the unfiltered list from page
    // 1.
    _search->clear();
    _keyword.clear();
    _page = 1;
    auto fetching = _fetch();
    Q_UNUSED(fetching)
}

void CustomerListDialog::_onPageSizeChanged(int size)
{
    // Sizes outside kPageSizes and the size already in use are ignored. A valid change only
    // re-slices _allRows and fetches nothing.
    if (size == _pageSize || !kPageSizes.contains(size))
        return;
    _pageSize = size;
    _page = 1;
    _applyPage();
}

void CustomerListDialog::_goPage(int page)
{
    // Out-of-range requests are clamped. Asking for page 99 with 3 pages goes to page 3, and a
    // target equal to the current page redraws nothing.
    const int target = std::clamp(page, 1, _totalPages());
    if (target == _page)
        return;
    _page = target;
    _applyPage();
}

void CustomerListDialog::_onJump()
{
    bool ok = false;
    // Text that is not an integer is ignored, so the page stays as it is.
    const int page = _jump->text().trimmed().toInt(&ok);
    if (ok)
        _goPage(page);
}

QCoro::Task<> CustomerListDialog::_onViewQingdan(Json row)
{
    const QString phone = cellText(row, "phone").trimmed();
    const QString name = cellText(row, "name").trimmed();
    // A row clicked after closing, or after the host has gone, does nothing.
    if (_closed || !_host)
        co_return;
    // The host is held in a QPointer before close() so it can be checked again once the dialog has
    // closed.
    QPointer<QWidget> host = _host;
    close();
    // The list mode is read once and decides both the customer context and the target screen.
    const bool serverLists = ListMode::isServer();
    if (!host)
        co_return;
    commonDatas &datas = commonDatas::instance();
    datas.changeIsZuopin(true);
    datas.changeRouteName(QStringLiteral("qingDan"));
    // The customer is recorded as the one being viewed only when lists are on the server.
    if (serverLists)
        CustomerContext::viewCustomer(phone, name);
    TalkEvents::click(QStringLiteral("客资列表查看清单"), phone, QStringLiteral("customer"), Json::object(),
                      QStringLiteral("客资列表"));
    Navigator *navigator = Navigator::of(host);
    if (!navigator)
        navigator = Navigator::global();
    if (!navigator)
        co_return;
    const RouteTarget target = serverLists ? ScreenTargets::qingDanNet() : ScreenTargets::qingDan();
    ListDetailVisit::end();
    Route *opener = Navigator::routeOf(host);
    // An active page that opened the dialog is replaced by the list screen. Otherwise the list
    // screen is pushed as a replacement.
    if (opener && opener->isActive() && opener->isPage())
        navigator->replace(opener, target.routeName, target.build());
    else
        navigator->pushReplacement(target.routeName, target.build());
}

// ---- frame ----

void CustomerListDialog::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(_buildHeader());
    column->addWidget(_buildSearchRow());

    // The header row shares _tableRow's column stretches with the data rows, so its columns line
    // up with theirs.
    column->addWidget(_tableRow({QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("清单数量"),
                                 QStringLiteral("创建时间")},
                                plainLabel(QStringLiteral("操作"), nullptr), true, false));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("customerListBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // _body's contents are thrown away and rebuilt by each _redrawBody.
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("customerListBodyHost"));
    _bodyColumn = new QVBoxLayout(_body);
    _bodyColumn->setContentsMargins(0, 0, 0, 0);
    _bodyColumn->setSpacing(0);
    scroll->setWidget(_body);
    column->addWidget(scroll, 1);

    // The pager sits in a horizontal scroll area, so on a narrow dialog it scrolls instead of
    // squeezing its buttons.
    auto *pagerScroll = new QScrollArea(this);
    pagerScroll->setObjectName(QStringLiteral("customerListPagerScroll"));
    pagerScroll->setWidgetResizable(true);
    pagerScroll->setFrameShape(QFrame::NoFrame);
    pagerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pagerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pagerScroll->setWidget(_buildPager());
    // The bar lies on the dialog's white.
    pagerScroll->viewport()->setAutoFillBackground(false);
    pagerScroll->widget()->setAutoFillBackground(false);
    pagerScroll->setFixedHeight(64);
    column->addWidget(pagerScroll);
}

QWidget *CustomerListDialog::_buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *bar = new QWidget(header);
    bar->setFixedSize(4, 18);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("background: #1F1F1F; border-radius: 2px;"));
    row->addWidget(bar);
    auto *title = plainLabel(kTitle, header);
    title->setObjectName(QStringLiteral("customerListTitle"));
    title->setFont(dialogFont(_fontType, 18, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: #1F1F1F;"));
    row->addWidget(title);
    row->addStretch(1);
    auto *closeButton = new QToolButton(header);
    closeButton->setObjectName(QStringLiteral("customerListClose"));
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("关闭"));
    closeButton->setAccessibleName(QStringLiteral("关闭"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setAutoRaise(true);
    closeButton->setStyleSheet(QStringLiteral("QToolButton { color: #757575; font-size: 18px; border: none; }"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    row->addWidget(closeButton);
    return header;
}

QWidget *CustomerListDialog::_buildSearchRow()
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _search = new QLineEdit(box);
    _search->setObjectName(QStringLiteral("customerListSearch"));
    styledDialogInputDecoration(_search, kSearchHint);
    _search->setAccessibleName(kSearchHint);
    connect(_search, &QLineEdit::returnPressed, this, [this] { _onSearch(); });
    row->addWidget(_search, 1);
    QPushButton *searchButton =
        styledDialogButton(QStringLiteral("搜索"), QStringLiteral("customerListSearchButton"), true, _fontType, box);
    connect(searchButton, &QPushButton::clicked, this, [this] { _onSearch(); });
    row->addWidget(searchButton);
    QPushButton *resetButton =
        styledDialogButton(QStringLiteral("重置"), QStringLiteral("customerListResetButton"), false, _fontType, box);
    connect(resetButton, &QPushButton::clicked, this, [this] { _onReset(); });
    row->addWidget(resetButton);
    return box;
}

QWidget *CustomerListDialog::_tableRow(const QStringList &cells, QWidget *operation, bool head, bool odd)
{
    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(head ? QStringLiteral("customerListHead") : QStringLiteral("customerListRow"));
    rowWidget->setAttribute(Qt::WA_StyledBackground, true);
    // The style rule is scoped to the row's object name so the background does not spread to the
    // labels and the button inside it.
    rowWidget->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                                 .arg(rowWidget->objectName(), head ? QStringLiteral("#F3F4F6")
                                                               : odd ? QStringLiteral("#FAFAFA")
                                                                     : QStringLiteral("white")));
    rowWidget->setMinimumHeight(head ? 40 : 52);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    // The four text columns share width 2:2:1:3. Any cells past the fourth are dropped.
    const int stretches[] = {2, 2, 1, 3};
    const QFont font = dialogFont(_fontType, 14, head ? QFont::DemiBold : QFont::Normal);
    for (qsizetype i = 0; i < cells.size() && i < 4; ++i) {
        QLabel *label = plainLabel(cells[i], rowWidget);
        label->setObjectName(QStringLiteral("customerListCell%1").arg(i));
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: #1F1F1F;"));
        // A minimum width of 1 lets long names or phones shrink their cell instead of widening the
        // row.
        label->setMinimumWidth(1);
        row->addWidget(label, stretches[i]);
    }
    // The operation widget is reparented into the row and given a fixed width, so every row's
    // operation column has the same width.
    operation->setParent(rowWidget);
    operation->setFixedWidth(kOperationWidth);
    if (auto *label = qobject_cast<QLabel *>(operation))
        label->setFont(font);
    row->addWidget(operation, 0, Qt::AlignVCenter);
    return rowWidget;
}

QPushButton *CustomerListDialog::_pagerButton(const QString &text, const QString &objectName)
{
    // The button is created without a parent. Callers give it one through setParent or by adding
    // it to a layout.
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(36, 36);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #E0E0E0; border-radius: 8px; background: white; color: #1F1F1F;"
        " padding: 0 10px; }"
        "QPushButton:checked { background: #1F1F1F; color: white; font-weight: bold; border-color: #1F1F1F; }"
        "QPushButton:disabled { color: #C8C8C8; border-color: #EEEEEE; }"));
    return button;
}

QWidget *CustomerListDialog::_buildPager()
{
    auto *pager = new QWidget;
    pager->setObjectName(QStringLiteral("customerListPager"));
    auto *row = new QHBoxLayout(pager);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    _totalLabel = plainLabel(QString(), pager);
    _totalLabel->setObjectName(QStringLiteral("customerListTotal"));
    row->addWidget(_totalLabel);
    row->addSpacing(8);
    row->addWidget(plainLabel(QStringLiteral("每页"), pager));
    _sizes = new QComboBox(pager);
    _sizes->setObjectName(QStringLiteral("customerListPageSize"));
    _sizes->setAccessibleName(QStringLiteral("每页"));
    for (int size : kPageSizes)
        _sizes->addItem(QString::number(size) + QStringLiteral(" 条"), size);
    // activated fires only on a user choice, so setCurrentIndex in _redrawPager does not come back
    // into _onPageSizeChanged.
    connect(_sizes, &QComboBox::activated, this, [this](int index) { _onPageSizeChanged(_sizes->itemData(index).toInt()); });
    row->addWidget(_sizes);
    row->addSpacing(8);
    _prev = _pagerButton(QStringLiteral("‹"), QStringLiteral("customerListPrev"));
    _prev->setAccessibleName(QStringLiteral("上一页"));
    // Previous and next rely on _goPage's clamp. _redrawPager disables them at the ends.
    connect(_prev, &QPushButton::clicked, this, [this] { _goPage(_page - 1); });
    row->addWidget(_prev);
    _pageButtons = new QWidget(pager);
    _pageButtonsRow = new QHBoxLayout(_pageButtons);
    _pageButtonsRow->setContentsMargins(0, 0, 0, 0);
    _pageButtonsRow->setSpacing(6);
    row->addWidget(_pageButtons);
    _next = _pagerButton(QStringLiteral("›"), QStringLiteral("customerListNext"));
    _next->setAccessibleName(QStringLiteral("下一页"));
    connect(_next, &QPushButton::clicked, this, [this] { _goPage(_page + 1); });
    row->addWidget(_next);
    row->addSpacing(8);
    _jump = new QLineEdit(pager);
    _jump->setObjectName(QStringLiteral("customerListJumpField"));
    _jump->setPlaceholderText(kPageHint);
    _jump->setAccessibleName(kPageHint);
    _jump->setInputMethodHints(Qt::ImhDigitsOnly);
    _jump->setFixedWidth(64);
    connect(_jump, &QLineEdit::returnPressed, this, [this] { _onJump(); });
    row->addWidget(_jump);
    QPushButton *jumpButton = _pagerButton(QStringLiteral("跳转"), QStringLiteral("customerListJumpButton"));
    connect(jumpButton, &QPushButton::clicked, this, [this] { _onJump(); });
    row->addWidget(jumpButton);
    row->addStretch(1);
    return pager;
}

void CustomerListDialog::_redrawBody()
{
    // Every old row, spinner or empty view is removed before the current state is drawn.
    while (QLayoutItem *item = _bodyColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once (a clicked button may still be on the stack).
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // While loading, only a centred spinner is shown, placed between two stretches.
    if (_loading) {
        auto *spinner = new LoadingSpinner(_body);
        spinner->setObjectName(QStringLiteral("customerListLoading"));
        spinner->setRing(32, 3, QColor(0x1F, 0x1F, 0x1F));
        _bodyColumn->addStretch(1);
        _bodyColumn->addWidget(spinner, 0, Qt::AlignCenter);
        _bodyColumn->addStretch(1);
        return;
    }
    if (_pageRows.isEmpty()) {
        auto *empty = new QWidget(_body);
        empty->setObjectName(QStringLiteral("customerListEmpty"));
        auto *column = new QVBoxLayout(empty);
        auto *icon = new QLabel(empty);
        icon->setPixmap(style()->standardIcon(QStyle::SP_DirOpenIcon).pixmap(48, 48));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        QLabel *text = plainLabel(kNoData, empty);
        text->setObjectName(QStringLiteral("customerListEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
        column->addWidget(text);
        _bodyColumn->addStretch(1);
        _bodyColumn->addWidget(empty, 0, Qt::AlignCenter);
        _bodyColumn->addStretch(1);
        return;
    }
    for (qsizetype i = 0; i < _pageRows.size(); ++i) {
        // Each row is copied by value into its click handler, so the handler keeps its data after
        // _pageRows is replaced.
        const Json row = _pageRows[i];
        auto *view = new QPushButton(kViewLists);
        view->setObjectName(QStringLiteral("customerListViewButton"));
        view->setAccessibleName(kViewLists);
        view->setCursor(Qt::PointingHandCursor);
        view->setFixedHeight(36);
        view->setFont(dialogFont(_fontType, 13, QFont::Medium));
        view->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #E0E0E0; border-radius: 8px;"
                                           " background: transparent; color: #1F1F1F; }"
                                           "QPushButton:hover { background: #F5F5F5; }"));
        QPointer<CustomerListDialog> self(this);
        connect(view, &QPushButton::clicked, this, [self, row] {
            if (self) {
                auto viewing = self->_onViewQingdan(row);
                Q_UNUSED(viewing)
            }
        });
        // Rows count from 1, so the first is odd.
        _bodyColumn->addWidget(_tableRow({cellText(row, "name"), cellText(row, "phone"), cellText(row, "qdcount"),
                                          _formatCreateTime(row.value("create_time", Json()))},
                                         view, false, i % 2 == 0));
    }
    // The trailing stretch keeps short pages packed at the top of the scroll area.
    _bodyColumn->addStretch(1);
}

void CustomerListDialog::_redrawPager()
{
    _totalLabel->setText(QStringLiteral("共 ") + QString::number(_total) + QStringLiteral(" 条"));
    // Keeps the combo box in step with _pageSize after any change.
    _sizes->setCurrentIndex(int(kPageSizes.indexOf(_pageSize)));
    // Previous is enabled from page 2 on, and next until the last page.
    _prev->setEnabled(_page >= 2);
    _next->setEnabled(_page < _totalPages());
    while (QLayoutItem *item = _pageButtonsRow->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once (a clicked button may still be on the stack).
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (const std::optional<int> &item : _pageItems()) {
        if (!item) {
            QLabel *gap = plainLabel(kGap, _pageButtons);
            gap->setObjectName(QStringLiteral("customerListGap"));
            _pageButtonsRow->addWidget(gap);
            continue;
        }
        const int number = *item;
        QPushButton *button = _pagerButton(QString::number(number), QStringLiteral("customerListPage%1").arg(number));
        button->setParent(_pageButtons);
        button->setAccessibleName(QStringLiteral("第 %1 页").arg(number));
        button->setCheckable(true);
        button->setChecked(number == _page);
        // Clicking the current page unchecks its checkable button, and _goPage then returns early.
        // The extra _redrawPager rebuilds the buttons so the current page shows as checked again.
        connect(button, &QPushButton::clicked, this, [this, number] {
            _goPage(number);
            _redrawPager();
        });
        _pageButtonsRow->addWidget(button);
    }
}

// ---- size and look ----

bool CustomerListDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Each resize of the watched top-level window refits the dialog.
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        _fitToWindow();
    return QWidget::eventFilter(watched, event);
}

void CustomerListDialog::_fitToWindow()
{
    QWidget *top = window();
    // Before the dialog sits inside another window, window() is the dialog itself, and no size is
    // set.
    if (top == this)
        return;
    // When the dialog moves to a different top-level window, the filter is moved to that window.
    if (top != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = top;
        top->installEventFilter(this);
    }
    const int roomW = std::max(1, top->width() - 2 * kSideMargin);
    const int roomH = std::max(1, top->height() - 2 * kTopBottomMargin);
    // A 1000×700 window gives min(944, 720) = 720. A 600-wide window gives 432, which the clamp
    // raises to 520, below room 544. A 500-wide window is capped at its room of 444.
    const int width = std::min(roomW, std::clamp(int(std::lround(top->width() * kWidthShare)), kMinWidth, kMaxWidth));
    // The height is 90% of the window capped by its room: 700 high gives min(652, 630) = 630.
    const int height = std::min(roomH, int(std::lround(top->height() * kHeightShare)));
    setFixedSize(width, height);
}

void CustomerListDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Fitting on show also installs the resize filter on the window that now holds the dialog.
    _fitToWindow();
}

void CustomerListDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // Only the rounded rectangle is filled. With the translucent background set in the
    // constructor, the corners outside it stay transparent.
    painter.fillPath(path, Qt::white);
}
