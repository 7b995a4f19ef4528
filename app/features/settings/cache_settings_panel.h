#pragma once

#include "commons/storage/cache_storage_info.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

// The settings page "缓存设置": where the data lives, the free space of its volume and what the
// shop's data occupies, and the actions "刷新数据", "查看照片" and "删除照片". It acts at once.
class CacheSettingsPanel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowButtonsMinWidth = 360;

    explicit CacheSettingsPanel(QString fontType, QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    std::optional<CacheStorageInfo> info() const { return _info; }
    // Whether the three buttons stand in one row (else in a column).
    bool buttonsInRow() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _reload();
    QCoro::Task<> _refreshData();
    QCoro::Task<> _openPhotos();
    QCoro::Task<> _deletePhotos();

    void _rebuild();
    QWidget *_row(const QString &label, QWidget *value);
    QPushButton *_ghostBtn(const QString &label, const QString &objectName);

    QString _fontType;
    QString _dirPath;
    std::optional<CacheStorageInfo> _info;
    bool _loading = true;
    bool _busy = false;

    QStackedLayout *_stack = nullptr;
    QWidget *_spinner = nullptr;
    QWidget *_content = nullptr;
    QLabel *_dirLabel = nullptr;
    QLabel *_freeLabel = nullptr;
    QWidget *_usedBar = nullptr;
    QLabel *_cacheLabel = nullptr;
    QBoxLayout *_buttons = nullptr;
    QPushButton *_refreshButton = nullptr;
    QPushButton *_openButton = nullptr;
    QPushButton *_deleteButton = nullptr;
};
