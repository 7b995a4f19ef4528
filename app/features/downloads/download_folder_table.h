#pragma once

#include "commons/ui/keyed_rows.h"
#include "features/downloads/download_folder_group.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class LoadingSpinner;

// The three column titles of the folder table.
class _TableHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit _TableHeader(const QString &fontType, QWidget *parent = nullptr);
};

// One folder group: glyph and title, size, and status ("已下载" in green, "未下载" in grey).
class _TableRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    _TableRow(DownloadFolderGroup group, const QString &fontType, std::function<void(const DownloadFolderGroup &)> onTap,
              QWidget *parent = nullptr);

    const DownloadFolderGroup &group() const { return _group; }
    // Shows another group in this row, changing only what differs.
    void setGroup(DownloadFolderGroup group);
    QString titleText() const;
    QString sizeText() const;
    QString statusText() const;
    QColor statusColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void elideTitle();

    DownloadFolderGroup _group;
    std::function<void(const DownloadFolderGroup &)> _onTap;
    QLabel *_title;
    QLabel *_size;
    QLabel *_status;
    // What the title was last cut from, and to which width: a count pass refills every row, and
    // cutting a title lays its text out again.
    QString _elidedFrom;
    int _elidedWidth = -1;
};

// The folder groups of the selected category: a spinner while loading, "暂无下载项" when there
// are none, else the groups in the given order. A category can hold thousands of groups, so
// rows are made only for the groups in view (and a few beyond) and handed on as it scrolls.
class DownloadFolderTable final : public QWidget
{
    Q_OBJECT
public:
    DownloadFolderTable(const QString &fontType, std::function<void(const DownloadFolderGroup &)> onRowTap,
                        QWidget *parent = nullptr);
    ~DownloadFolderTable() override;

    void setGroups(const QList<DownloadFolderGroup> &groups, bool loading);
    // The rows of the groups in view and a few beyond, in the table's order.
    QList<_TableRow *> rows() const { return _rows.rowsOf(_range); }
    // Which group the first of rows() shows.
    int firstRowIndex() const { return _range.first; }
    qsizetype groupCount() const { return _groups.size(); }
    QScrollArea *scrollArea() const { return _scroll; }
    bool showsSpinner() const;
    bool showsEmptyText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the groups in view their rows and places them; a row stays on its group while the
    // group stays in view.
    void placeRows();

    QString _fontType;
    std::function<void(const DownloadFolderGroup &)> _onRowTap;
    QStackedLayout *_stack;
    LoadingSpinner *_spinner;
    QLabel *_empty;
    QScrollArea *_scroll;
    QWidget *_list;
    QList<DownloadFolderGroup> _groups;
    KeyedRows<_TableRow> _rows;
    VisibleRows::Range _range;
};
