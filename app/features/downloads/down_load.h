#pragma once

#include "commons/json_util.h"
#include "commons/net/dio_client.h"
#include "features/downloads/download_folder_group.h"
#include "features/downloads/download_sub_category.h"

#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class commonDatas;
class DownloadCategorySidebar;
class DownloadCenterActionButton;
class DownloadCenterHeader;
class DownloadEntries;
class DownloadFolderTable;
class DownloadRefreshAll;

// The download center: every category of the mirrored catalogue with how many of its files are
// on disk, the sub-categories and folders of the chosen one, the details page and the queue
// board, the refresh of all data, the photo folder, the orphan-photo clean-up and the way back.
// Pushed over the current screen. Loads, counting passes and the account request each run
// single-flight; a load carries a token, so only the newest one publishes.
class DownLoad final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCountIntervalMs = 20000;
    static inline const QString kAllSubCategories = QStringLiteral("__all__");

    explicit DownLoad(QWidget *parent = nullptr);
    ~DownLoad() override;

    // What the screen holds, for checks.
    const Json &rows() const { return _rows; }
    const std::optional<QString> &selectedCategoryId() const { return _selectedCategoryId; }
    const QString &selectedSubCategoryId() const { return _selectedSubCategoryId; }
    const QList<DownloadSubCategory> &subCategories() const { return _subCategories; }
    const QList<DownloadFolderGroup> &folderGroups() const { return _folderGroups; }
    bool groupsLoading() const { return _groupsLoading; }
    int loadToken() const { return _loadToken; }
    const QString &employeeFlag() const { return _employeeFlag; }
    bool countTimerActive() const { return _countTimer.isActive(); }
    // Loads started and loads that reached their end with their token still current.
    int loadsFinished() const { return _loadsFinished; }
    DownloadEntries &entries() const { return *_entries; }
    DownloadRefreshAll &refresh() const { return *_refresh; }

    // Tests shorten the count timer; nullopt restores it.
    static void setCountIntervalForTests(std::optional<int> intervalMs);

Q_SIGNALS:
    // Every rebuild of what the screen shows.
    void rebuilt();

private:
    friend class DownLoadTestPeer;

    QCoro::Task<> _requestInit();
    QCoro::Task<> _requestCountDownload();
    QCoro::Task<> _requestCountTotals();

    QCoro::Task<> _selectCategory(QString id);
    void _selectSubCategory(const QString &id);
    QList<DownloadFolderGroup> _visibleFolderGroups() const;
    QSet<QString> _incompleteGroupKeys() const;
    static bool _subCategoryIncomplete(const DownloadSubCategory &sub, const QSet<QString> &incompleteKeys);

    QCoro::Task<> _getmessage();
    void _openAllQueueBoard();
    void _openDownloadDetails(const QString &categoryId, const QString &categoryName);
    QCoro::Task<> _openFolder();
    QCoro::Task<> _checkPhoto();
    QCoro::Task<> _recountLocalAfterDelete();
    QCoro::Task<> _showRefreshAll();
    QCoro::Task<> _goBack();

    struct Runner
    {
        bool running = false;
        bool rerun = false;
    };

    // Runs pass, or asks the running pass for one more round; a pass's error is logged with
    // failurePrefix.
    QCoro::Task<> runSingleFlight(Runner DownLoad::*runner, std::function<QCoro::Task<QString>()> pass,
                                  QString failurePrefix);
    QCoro::Task<QString> init(int loadToken);
    QCoro::Task<QString> _countDownload();
    QCoro::Task<QString> _countTotals();
    QCoro::Task<> _getDirInit();
    QCoro::Task<> _ensureCategorySelected();
    QCoro::Task<> _reloadSelectedCategory();
    void _onRefreshAccepted();
    void _onFolderRowTapped();

    Json fixedRows() const;
    bool allRowsCounted() const;
    void rebuild();
    QWidget *_headerActions();

    commonDatas &_app;
    DioClient _dio;
    DownloadEntries *_entries;
    DownloadRefreshAll *_refresh;
    bool _mounted = true;

    Json _rows = Json::array();
    Json _shopTypes = Json::array();
    QString _shopFolder;
    QString _employeeFlag = QStringLiteral("1");
    QString _fontType = QStringLiteral("1");
    std::optional<QString> _selectedCategoryId;
    QString _selectedSubCategoryId = kAllSubCategories;
    QList<DownloadSubCategory> _subCategories;
    QList<DownloadFolderGroup> _folderGroups;
    bool _groupsLoading = false;
    int _loadToken = 0;
    int _loadsFinished = 0;
    Runner _initRunner;
    Runner _countDownloadRunner;
    Runner _countTotalsRunner;
    QTimer _countTimer;

    DownloadCenterHeader *_header = nullptr;
    DownloadCenterActionButton *_openFolderButton = nullptr;
    QWidget *_actions = nullptr;
    DownloadCategorySidebar *_navSidebar = nullptr;
    DownloadCategorySidebar *_subSidebar = nullptr;
    DownloadFolderTable *_folderTable = nullptr;
};
