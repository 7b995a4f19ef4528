#pragma once

#include "commons/json_util.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CustomerListSource;
class DialogRoute;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

// "客户列表": every customer of the shop with a name, searchable by name or phone, paged on the
// client. "查看清单" on a row makes that customer the viewed one and shows their server lists in
// place of the screen that opened the dialog. Only the newest load is applied: a search, a reset
// or closing the dialog supersedes one still running.
class CustomerListDialog final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("客户列表");
    static inline const QString kNoData = QStringLiteral("暂无数据");
    static inline const QString kViewLists = QStringLiteral("查看清单");
    static inline const QString kGap = QStringLiteral("…");
    static constexpr int kToastMs = 2000;
    static constexpr int kOperationWidth = 112;
    static inline const QList<int> kPageSizes = {20, 30, 50};

    // Opens the dialog over context's window (a click beside it closes it); ends when it closes.
    static QCoro::Task<> show(QWidget *context);

    explicit CustomerListDialog(QWidget *hostContext, QWidget *parent = nullptr);
    ~CustomerListDialog() override;

    // ---- what it shows (for its tests) ----
    const QList<Json> &allRows() const { return _allRows; }
    const QList<Json> &pageRows() const { return _pageRows; }
    int total() const { return _total; }
    int page() const { return _page; }
    int pageSize() const { return _pageSize; }
    bool loading() const { return _loading; }
    const QString &keyword() const { return _keyword; }
    bool isClosed() const { return _closed; }
    // Loads applied (or emptied by a failure) since the dialog opened.
    int loadsApplied() const { return _loadsApplied; }

    // The page buttons: a number per page, nullopt for a gap.
    static QList<std::optional<int>> pageItems(int totalPages, int current);

    void close();

Q_SIGNALS:
    // After every applied or emptied load.
    void loadApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class CustomerListDialogTestPeer;

    int _totalPages() const;
    QList<std::optional<int>> _pageItems() const { return pageItems(_totalPages(), _page); }
    // "yyyy-MM-dd  HH:mm" in local time of seconds or milliseconds since 1970; "" where nothing
    // can be shown.
    static QString _formatCreateTime(const Json &value);

    // ---- controls ----
    void _onSearch();
    void _onReset();
    void _onPageSizeChanged(int size);
    void _goPage(int page);
    void _onJump();
    QCoro::Task<> _onViewQingdan(Json row);

    QCoro::Task<> _fetch();
    void _applyPage();
    void _emptyAll();
    void _onClosed();
    void _fitToWindow();

    void _build();
    QWidget *_buildHeader();
    QWidget *_buildSearchRow();
    QWidget *_tableRow(const QStringList &cells, QWidget *operation, bool head, bool odd);
    QWidget *_buildPager();
    void _redrawBody();
    void _redrawPager();
    QPushButton *_pagerButton(const QString &text, const QString &objectName);

    QPointer<QWidget> _host;
    std::shared_ptr<CustomerListSource> _source;
    DialogRoute *_route = nullptr;
    QPointer<QWidget> _watchedWindow;

    QList<Json> _allRows;
    QList<Json> _pageRows;
    int _total = 0;
    int _page = 1;
    int _pageSize = 20;
    bool _loading = false;
    QString _keyword;
    bool _closed = false;
    quint64 _loadSerial = 0;
    int _loadsApplied = 0;
    QString _fontType;

    QLineEdit *_search = nullptr;
    QLineEdit *_jump = nullptr;
    QWidget *_body = nullptr;
    QVBoxLayout *_bodyColumn = nullptr;
    QLabel *_totalLabel = nullptr;
    QComboBox *_sizes = nullptr;
    QPushButton *_prev = nullptr;
    QPushButton *_next = nullptr;
    QWidget *_pageButtons = nullptr;
    QHBoxLayout *_pageButtonsRow = nullptr;
};
