/*
 * The download-centre screen: a header of actions, a sidebar of category rows, a sidebar of the
 * selected category's sub-categories, and a folder table. _rows holds the category rows with their
 * "nums" and "totals" counts. DownloadEntries reads and replaces _rows through callbacks; a
 * replacement triggers rebuild. The entries also see _loadToken and _mounted, so they can drop
 * stale work. init, the timed download count and the totals count each go through runSingleFlight.
 * Every asynchronous step holds a QPointer and rechecks it, and for loads also the token or
 * selected id, after each await. rebuild pushes the current state into the widgets and emits
 * rebuilt.
 */
#include "features/downloads/down_load.h"

#include "commons/release_off_thread.h"
#include "commons/shown_text.h"
#include "commons/storage/posix_io.h"
#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/catalogue_record_check.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "provider/home_return.h"
#include "features/downloads/download_category_sidebar.h"
#include "features/downloads/download_center_action_button.h"
#include "features/downloads/download_center_header.h"
#include "features/downloads/download_center_style.h"
#include "features/downloads/download_details_page.h"
#include "features/downloads/download_entries.h"
#include "features/downloads/download_folder_table.h"
#include "features/downloads/download_queue_board_page.h"
#include "commons/ui/screen_targets.h"
#include "sync/download_refresh_all.h"
#include "features/talk/talk_recording_limit.h"
#include "features/settings/delete_orphan_photos_dialog.h"
#include "widgets/refresh_all_confirm_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

const QString kTag = QStringLiteral("download");

std::optional<int> &countIntervalOverride()
{
    // A function-local static lets tests set the interval before a screen exists. Each screen
    // reads it once, in its constructor.
    static std::optional<int> value;
    return value;
}

QString readFontType() { return SharedHelper::getString(QStringLiteral("fonttype")); }

Json row(const QString &id, const QString &name)
{
    // -1 in both counts marks a row not counted yet. After a refresh, the counts are set back to
    // -1.
    return Json{{"id", toStd(id)}, {"name", toStd(name)}, {"nums", -1}, {"totals", -1}};
}

QFrame *columnLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    // One pixel wide, this line is the divider between two columns of the panel.
    line->setFixedWidth(1);
    DownloadCenterStyle::fillBackground(line, QColor(0xFF262626u));
    return line;
}

// The loaders handed to the pages: plain values only, so a page that outlives the screen (or a
// reload that resumes after it) finds the entries gone and leaves its list as it was.
QCoro::Task<std::optional<DownloadEntryList>> loadAllEntries(QPointer<DownloadEntries> entries)
{
    // Once the entries object is gone, the loader yields nullopt and the page keeps its list.
    if (!entries)
        co_return std::nullopt;
    QCoro::Task<std::optional<DownloadEntryList>> loading = entries->_buildAllDownloadEntries();
    co_return co_await loading;
}

QCoro::Task<std::optional<DownloadEntryList>> loadCategoryEntries(QPointer<DownloadEntries> entries, QString id)
{
    if (!entries)
        co_return std::nullopt;
    QCoro::Task<std::optional<DownloadEntryList>> loading = entries->_loadCategoryDetailEntries(id);
    co_return co_await loading;
}

// The rows of a load: the shop types of the tree in file order, then the fixed rows; only the
// fixed rows when the tree names none.
Json rowsFor(const Json &tree, const Json &fixed)
{
    // A missing, non-array or empty tree gives only the fixed rows. Non-object types are skipped,
    // and the fixed rows always come after the tree's rows.
    if (!tree.is_array() || tree.empty())
        return fixed;
    Json rows = Json::array();
    for (const Json &type : tree) {
        if (!type.is_object())
            continue;
        // The name is shown, and goes with every entry of the row: cut to what a row can show.
        const auto name = type.find("name");
        const Json shownName = name == type.end() ? Json() : name->is_string() ? Json(toStd(shownJsonText(*name))) : *name;
        // A type without an id gets a null id.
        rows.push_back(Json{{"id", type.value("id", Json())},
                            {"name", shownName},
                            {"nums", -1},
                            {"totals", -1}});
    }
    for (const Json &fixedRow : fixed)
        rows.push_back(fixedRow);
    return rows;
}

double countOf(const Json &row, const char *key)
{
    const auto it = row.find(key);
    // A missing or non-number count reads as -1. A row missing both counts therefore has equal
    // counts and is treated as counted.
    return it != row.end() && it->is_number() ? it->get<double>() : -1;
}

} // namespace

// The override applies only to screens built after the call; a running timer keeps its interval.
void DownLoad::setCountIntervalForTests(std::optional<int> intervalMs) { countIntervalOverride() = intervalMs; }

DownLoad::DownLoad(QWidget *parent)
    : QWidget(parent), _app(commonDatas::instance()), _dio(this),
      _entries(new DownloadEntries({[this] { return _rows; },
                                    [this](Json rows) {
                                        _rows = std::move(rows);
                                        rebuild();
                                    },
                                    [this] { return _loadToken; }, [this] { return _mounted; }},
                                   this)),
      _refresh(new DownloadRefreshAll(DioClient(this),
                                      {.onAccepted = [this] { _onRefreshAccepted(); },
                                       .requestInit = [this] { _requestInit(); }},
                                      this))
{
    // The queue cache is cleared before the prefetch, so counting starts from fresh entries.
    _entries->_invalidateAllQueueCache();
    // The first load's counting pass starts first, and runs while the screen is built and first
    // painted.
    _entries->prefetchCounts(_loadToken + 1, [fixed = fixedRows()](const Json &tree) { return rowsFor(tree, fixed); });
    setObjectName(QStringLiteral("DownLoad"));
    DownloadCenterStyle::fillBackground(this, Qt::black);
    _fontType = readFontType();

    _header = new DownloadCenterHeader(_fontType, [this] { _goBack(); }, _headerActions(), this);

    auto *panel = new QWidget(this);
    auto *columns = new QHBoxLayout(panel);
    columns->setContentsMargins(0, 12, 0, 0);
    columns->setSpacing(0);
    _navSidebar = new DownloadCategorySidebar(QStringLiteral("导航"), _fontType,
                                              [this](QString id) { _selectCategory(id); }, panel);
    _navSidebar->setObjectName(QStringLiteral("DownloadNavSidebar"));
    _subSidebar = new DownloadCategorySidebar(QStringLiteral("分类"), _fontType,
                                              [this](QString id) { _selectSubCategory(id); }, panel);
    _subSidebar->setObjectName(QStringLiteral("DownloadSubCategorySidebar"));
    _folderTable = new DownloadFolderTable(_fontType, [this](const DownloadFolderGroup &) { _onFolderRowTapped(); }, panel);
    _folderTable->setObjectName(QStringLiteral("DownloadFolderTable"));
    // Stretch factors 22, 24 and 54 share the panel's width among the three columns; the two
    // divider lines keep their fixed 1 pixel.
    columns->addWidget(_navSidebar, 22);
    columns->addWidget(columnLine(panel));
    columns->addWidget(_subSidebar, 24);
    columns->addWidget(columnLine(panel));
    columns->addWidget(_folderTable, 54);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(_header);
    page->addWidget(panel, 1);

    // Without a test override, the timer uses kCountIntervalMs. It starts only when an init
    // finishes.
    _countTimer.setInterval(countIntervalOverride().value_or(kCountIntervalMs));
    connect(&_countTimer, &QTimer::timeout, this, [this] { _requestCountDownload(); });

    // The widgets show an empty state first. Then the load, the account request and the folder
    // lookup are started without being awaited.
    rebuild();
    _requestInit();
    _getmessage();
    _getDirInit();
}

DownLoad::~DownLoad()
{
    // Pending steps find the screen gone through their guards; the refresh and its timers and
    // "worksSave" listener go with it, other screens' listeners stay.
    _mounted = false;
    // _mounted is cleared first, so rebuild and the entries' mounted check do nothing from here
    // on. The tree is then released off the UI thread.
    _rows = Json::array();
    releaseOffThread(std::exchange(_shopTypes, Json::array()));
    _countTimer.stop();
}

// ---- single-flight runners ----

QCoro::Task<> DownLoad::runSingleFlight(Runner DownLoad::*runner, std::function<QCoro::Task<QString>()> pass,
                                        QString failurePrefix)
{
    // A call made while a pass runs only asks for one more pass. Any number of calls during one
    // pass lead to a single extra pass, run by the loop below.
    if ((this->*runner).running) {
        (this->*runner).rerun = true;
        co_return;
    }
    QPointer<DownLoad> self(this);
    do {
        (this->*runner).rerun = false;
        (this->*runner).running = true;
        QCoro::Task<QString> running = pass();
        const QString error = co_await running;
        if (!error.isNull())
            AppLogger::warn(kTag, failurePrefix + error);
        // If the screen was destroyed during the pass, the runner's flags are not touched again.
        if (!self)
            co_return;
        (this->*runner).running = false;
    } while ((this->*runner).rerun);
}

QCoro::Task<> DownLoad::_requestInit()
{
    // Each init gets a new token, so an init still awaiting finds current() false and stops
    // without writing.
    return runSingleFlight(&DownLoad::_initRunner, [this] { return init(++_loadToken); },
                           QStringLiteral("init failed error="));
}

QCoro::Task<> DownLoad::_requestCountDownload()
{
    return runSingleFlight(&DownLoad::_countDownloadRunner, [this] { return _countDownload(); },
                           QStringLiteral("count_download failed error="));
}

QCoro::Task<> DownLoad::_requestCountTotals()
{
    return runSingleFlight(&DownLoad::_countTotalsRunner, [this] { return _countTotals(); },
                           QStringLiteral("count_totals failed error="));
}

// ---- loading ----

Json DownLoad::fixedRows() const
{
    Json rows = Json::array();
    // Each optional row appears only when name_show gives 1 for its number; the home row is always
    // added, and always last.
    if (_app.name_show(1) == 1)
        rows.push_back(row(QStringLiteral("aboutUs"), QStringLiteral("关于我们")));
    if (_app.name_show(2) == 1)
        rows.push_back(row(QStringLiteral("newProduct"), QStringLiteral("当季新品")));
    if (_app.name_show(4) == 1)
        rows.push_back(row(QStringLiteral("price"), QStringLiteral("价目表")));
    if (_app.name_show(5) == 1)
        rows.push_back(row(QStringLiteral("filmVideo"), QStringLiteral("微电影")));
    rows.push_back(row(QStringLiteral("home"), QStringLiteral("首页")));
    return rows;
}

QCoro::Task<QString> DownLoad::init(int loadToken)
{
    QPointer<DownLoad> self(this);
    // An init is current only while the screen lives and no later init has taken a new token.
    const auto current = [&] { return self && self->_loadToken == loadToken; };
    _fontType = readFontType();
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString shopDir = co_await resolving;
    if (!current())
        co_return QString();
    _shopFolder = shopDir;

    const Json fixed = fixedRows();
    // The fixed rows are shown at once, before the tree file is read.
    _rows = fixed;
    rebuild();

    const QString treeFile = shopDir + QStringLiteral("/-5images.dat");
    JsonFileResult tree;
    // The file is read even when only its backup exists. It is also read when the path is a
    // symlink that QFileInfo::exists reports as missing, so the reader decides what such a link
    // holds.
    if (QFileInfo::exists(treeFile) || QFileInfo(treeFile).isSymLink() || QFileInfo::exists(treeFile + QStringLiteral(".bak"))) {
        QCoro::Task<JsonFileResult> reading = RecoveryFileReader::readJsonWithBackup(
            treeFile, &CatalogueRecordCheck::fileFilter<CatalogueRecordCheck::Kind::shopTypeTree>);
        tree = co_await std::move(reading);
    }
    if (!current())
        co_return QString();
    // The tree read before (a reload's) is let go of off the UI thread, like the screen's last.
    releaseOffThread(std::exchange(_shopTypes, tree.value ? std::move(*tree.value) : Json::array()));
    // An empty or unreadable tree leaves the fixed rows already shown.
    if (!_shopTypes.empty()) {
        _rows = rowsFor(_shopTypes, fixed);
        rebuild();
    }

    QCoro::Task<QString> counting = _entries->_syncDownloadCountsFromEntries(loadToken);
    const QString error = co_await counting;
    // A counting error is returned without checking the token, so runSingleFlight logs it. The
    // timer is then not started.
    if (!error.isNull())
        co_return error;
    if (!current())
        co_return QString();
    QCoro::Task<> selecting = _ensureCategorySelected();
    co_await selecting;
    if (!current())
        co_return QString();
    // The timer starts only after a selection is made, so each tick finds a category to reload.
    if (!_countTimer.isActive())
        _countTimer.start();
    ++_loadsFinished;
    co_return QString();
}

QCoro::Task<> DownLoad::_getDirInit()
{
    QPointer<DownLoad> self(this);
    QCoro::Task<QString> resolving = resolveShopDataDirectory();
    const QString shopDir = co_await resolving;
    // This lookup runs alongside init, and both store the folder they resolve into _shopFolder.
    if (self)
        self->_shopFolder = shopDir;
}

// ---- counting ----

bool DownLoad::allRowsCounted() const
{
    for (const Json &row : DownloadEntries::_orderedDownloadRows(_rows)) {
        // Non-object rows are ignored. Every other row must have equal counts for the screen to
        // count as complete.
        if (row.is_object() && countOf(row, "nums") != countOf(row, "totals"))
            return false;
    }
    return true;
}

QCoro::Task<QString> DownLoad::_countDownload()
{
    QPointer<DownLoad> self(this);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QCoro::Task<QString> counting = _entries->_syncDownloadCountsFromEntries();
    const QString error = co_await counting;
    // A failed count returns its error for logging, and the selected category is not reloaded.
    if (!self || !error.isNull())
        co_return error;
    // Complete: nothing more will arrive until the next load restarts the timer.
    if (allRowsCounted())
        _countTimer.stop();
    DownloadEntries::_warnIfSlowSyncIo(QStringLiteral("download_count_download"), stopwatch);
    QCoro::Task<> reloading = _reloadSelectedCategory();
    co_await reloading;
    co_return QString();
}

QCoro::Task<QString> DownLoad::_countTotals()
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QCoro::Task<QString> counting = _entries->_syncDownloadCountsFromEntries();
    const QString error = co_await counting;
    if (error.isNull())
        DownloadEntries::_warnIfSlowSyncIo(QStringLiteral("download_count_totals"), stopwatch);
    co_return error;
}

// ---- selection ----

QCoro::Task<> DownLoad::_ensureCategorySelected()
{
    // The previous selection is kept if its id is still among the rows; otherwise the first row in
    // display order is chosen.
    const Json ordered = DownloadEntries::_orderedDownloadRows(_rows);
    QStringList ids;
    for (const Json &row : ordered) {
        if (row.is_object())
            ids.append(jsonString(row, "id"));
    }
    // With no rows, the selection, sub-categories and groups are all cleared, so the table shows
    // nothing.
    if (ids.isEmpty()) {
        _selectedCategoryId.reset();
        _selectedSubCategoryId = kAllSubCategories;
        _subCategories.clear();
        _folderGroups.clear();
        rebuild();
        co_return;
    }
    const QString id = _selectedCategoryId && ids.contains(*_selectedCategoryId) ? *_selectedCategoryId : ids.first();
    QCoro::Task<> selecting = _selectCategory(id);
    co_await selecting;
}

QCoro::Task<> DownLoad::_selectCategory(QString id)
{
    if (!_mounted)
        co_return;
    _selectedCategoryId = id;
    _selectedSubCategoryId = kAllSubCategories;
    // The sub-categories come from the shop types for this id. The spinner stays on until the
    // reload below replaces the groups.
    _subCategories = DownloadSubCategory::fromShopType(id, _shopTypes);
    _groupsLoading = true;
    rebuild();
    QCoro::Task<> reloading = _reloadSelectedCategory();
    co_await reloading;
}

QCoro::Task<> DownLoad::_reloadSelectedCategory()
{
    if (!_selectedCategoryId)
        co_return;
    QPointer<DownLoad> self(this);
    const QString id = *_selectedCategoryId;
    QCoro::Task<std::optional<DownloadEntryList>> loading = _entries->_loadCategoryDetailEntries(id);
    const std::optional<DownloadEntryList> entries = co_await loading;
    // A failed load keeps the groups (and the spinner) shown until a later one succeeds.
    if (!self || self->_selectedCategoryId != id || !entries)
        co_return;
    // Grouping reads the size of every done file.
    QFuture<QList<DownloadFolderGroup>> grouping =
        QtConcurrent::run([list = *entries] { return DownloadFolderGroup::fromEntries(list); });
    QList<DownloadFolderGroup> groups = co_await grouping;
    // The check is repeated after grouping, because another category may have been picked while it
    // ran. Stale groups are dropped.
    if (!self || self->_selectedCategoryId != id)
        co_return;
    _folderGroups = std::move(groups);
    _groupsLoading = false;
    rebuild();
}

void DownLoad::_selectSubCategory(const QString &id)
{
    // Picking the same sub-category again does not rebuild.
    if (id == _selectedSubCategoryId)
        return;
    _selectedSubCategoryId = id;
    rebuild();
}

QList<DownloadFolderGroup> DownLoad::_visibleFolderGroups() const
{
    // "All" shows every group, ordered by the sub-categories' work ids joined in their order.
    if (_selectedSubCategoryId == kAllSubCategories)
        return DownloadFolderGroup::sortedByWorkIds(_folderGroups, DownloadSubCategory::concatWorkIds(_subCategories));
    for (const DownloadSubCategory &sub : _subCategories) {
        if (sub.id() != _selectedSubCategoryId)
            continue;
        // A sub-category without work ids shows an empty table. So does an id that matches no
        // sub-category.
        if (sub.workIds().isEmpty())
            return {};
        // A set, not the list: a shop type holds thousands of groups.
        const QSet<QString> inSubIds(sub.workIds().cbegin(), sub.workIds().cend());
        QList<DownloadFolderGroup> inSub;
        for (const DownloadFolderGroup &group : _folderGroups) {
            if (inSubIds.contains(group.key()))
                inSub.append(group);
        }
        return DownloadFolderGroup::sortedByWorkIds(inSub, sub.workIds());
    }
    return {};
}

QSet<QString> DownLoad::_incompleteGroupKeys() const
{
    QSet<QString> keys;
    for (const DownloadFolderGroup &group : _folderGroups) {
        if (!group.complete())
            keys.insert(group.key());
    }
    return keys;
}

// Whether a group of the sub-category is not wholly downloaded; incompleteKeys from
// _incompleteGroupKeys(), made once for every sub-category of a rebuild.
bool DownLoad::_subCategoryIncomplete(const DownloadSubCategory &sub, const QSet<QString> &incompleteKeys)
{
    for (const QString &workId : sub.workIds()) {
        if (incompleteKeys.contains(workId))
            return true;
    }
    return false;
}

// ---- the account ----

QCoro::Task<> DownLoad::_getmessage()
{
    QPointer<DownLoad> self(this);
    const DioClient::FormFields fields = {{QStringLiteral("token"), DioClient::apiToken()},
                                          {QStringLiteral("shopid"), SharedHelper::getString(QStringLiteral("keynumber"))},
                                          {QStringLiteral("username"), SharedHelper::getString(QStringLiteral("username"))}};
    QCoro::Task<PostResult> posting = _dio.post(QStringLiteral("login"), QStringLiteral("getmessage"), fields);
    const PostResult reply = co_await posting;
    if (!self)
        co_return;
    // If the request fails, the stored flag is shown, so the open-folder button follows the last
    // known answer.
    if (reply.isFailed()) {
        _employeeFlag = SharedHelper::getString(QStringLiteral("isemployee"));
        rebuild();
        co_return;
    }
    // Only a reply whose code is "1" is used; anything else leaves the flag and the screen as they
    // are.
    if (!reply.json() || reply.code() != QLatin1String("1"))
        co_return;
    // Only a user record with its flag as text is taken: anything else would store "null" or a
    // number in its place.
    const auto user = reply.json()->find("user");
    if (user == reply.json()->end() || !user->is_object())
        co_return;
    const auto flag = user->find("isemployee");
    if (flag == user->end() || !flag->is_string())
        co_return;
    const QString isemployee = fromStd(flag->get<std::string>());
    // The flag is stored before the recording limit is persisted. The screen shows the new flag
    // only if it still exists afterwards.
    SharedHelper::setString(QStringLiteral("isemployee"), isemployee);
    QCoro::Task<bool> persisting = TalkRecordingLimit::persistFromUser(*user);
    co_await persisting;
    if (!self)
        co_return;
    _employeeFlag = isemployee;
    rebuild();
}

// ---- actions ----

QWidget *DownLoad::_headerActions()
{
    // _actions and _openFolderButton are kept so rebuild can show or hide the button and resize
    // the row.
    _actions = new QWidget;
    _actions->setObjectName(QStringLiteral("DownloadCenterActionRow"));
    auto *row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto add = [&](const QString &label, DownloadCenterActionIconKind kind, const QString &objectName,
                         std::function<void()> onPressed) {
        auto *button = new DownloadCenterActionButton(label, kind, std::move(onPressed), _fontType, _actions);
        button->setObjectName(objectName);
        row->addWidget(button);
        return button;
    };
    add(QStringLiteral("总进度看板"), DownloadCenterActionIconKind::dashboard, QStringLiteral("DownloadQueueBoardButton"),
        [this] { _openAllQueueBoard(); });
    add(QStringLiteral("刷新数据"), DownloadCenterActionIconKind::refresh, QStringLiteral("DownloadRefreshAllButton"),
        [this] { _showRefreshAll(); });
    _openFolderButton = add(QStringLiteral("查看图片"), DownloadCenterActionIconKind::folder,
                            QStringLiteral("DownloadOpenFolderButton"), [this] { _openFolder(); });
    add(QStringLiteral("删除照片"), DownloadCenterActionIconKind::delete_, QStringLiteral("DownloadDeletePhotosButton"),
        [this] { _checkPhoto(); });
    // The button stays hidden until rebuild finds the employee flag is "0".
    _openFolderButton->setVisible(false);
    return _actions;
}

void DownLoad::_openAllQueueBoard()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Pages capture a guarded pointer, so a page left open after the screen closes loads nothing
    // instead of reaching freed entries.
    QPointer<DownloadEntries> entries(_entries);
    navigator->push(QStringLiteral("downloadQueueBoard"),
                    new DownloadQueueBoardPage([entries] { return loadAllEntries(entries); }));
}

void DownLoad::_openDownloadDetails(const QString &categoryId, const QString &categoryName)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    QPointer<DownloadEntries> entries(_entries);
    navigator->push(QStringLiteral("downloadDetails"),
                    new DownloadDetailsPage(categoryName, [entries, categoryId] {
                        return loadCategoryEntries(entries, categoryId);
                    }, DownloadDetailsPage::kRefreshIntervalMs));
}

void DownLoad::_onFolderRowTapped()
{
    // The page lists the whole selected category, whichever folder was tapped.
    if (!_selectedCategoryId)
        return;
    // The first row with the selected id and a non-empty name gives the page's title. If there is
    // none, nothing opens.
    for (const Json &row : _rows) {
        if (!row.is_object() || jsonString(row, "id") != *_selectedCategoryId)
            continue;
        const QString name = jsonString(row, "name");
        if (!name.isEmpty()) {
            _openDownloadDetails(*_selectedCategoryId, name);
            return;
        }
    }
}

QCoro::Task<> DownLoad::_openFolder()
{
    QPointer<DownLoad> self(this);
    // Until the folder lookup answers, the shop folder is unknown: resolve it rather than open
    // "/imagedatas".
    QString shopDir = _shopFolder;
    if (shopDir.isEmpty()) {
        QCoro::Task<QString> resolving = resolveShopDataDirectory();
        shopDir = co_await resolving;
        if (!self)
            co_return;
        _shopFolder = shopDir;
    }
    const QString folder = shopDir + QStringLiteral("/imagedatas");
    // The folder is created if needed and then opened with the desktop's handler. Each failure is
    // logged with its own reason.
    if (!ensurePrivateDir(folder))
        AppLogger::warn(kTag, QStringLiteral("open_folder failed reason=mkpath path=") + folder);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        AppLogger::warn(kTag, QStringLiteral("open_folder failed reason=open path=") + folder);
}

QCoro::Task<> DownLoad::_checkPhoto()
{
    QPointer<DownLoad> self(this);
    // The callback runs after photos are deleted. The recount is started but not awaited.
    QCoro::Task<> dialog = DeleteOrphanPhotosDialog::show(this, _fontType, [self] {
        if (self)
            self->_recountLocalAfterDelete(); // not waited for
    });
    co_await dialog;
}

QCoro::Task<> DownLoad::_recountLocalAfterDelete()
{
    QPointer<DownLoad> self(this);
    // Totals are counted first, then downloads. Each goes through its own single-flight runner, so
    // this call may join a pass already running.
    QCoro::Task<> totals = _requestCountTotals();
    co_await totals;
    if (!self)
        co_return;
    QCoro::Task<> download = _requestCountDownload();
    co_await download;
}

QCoro::Task<> DownLoad::_showRefreshAll()
{
    QPointer<DownLoad> self(this);
    QCoro::Task<bool> asking =
        RefreshAllConfirmDialog::show(this, {.fontType = _fontType, .minWidth = 280, .barrierAnswersNo = false});
    const bool confirmed = co_await asking;
    // The refresh runs only when confirmed and the screen still exists.
    if (confirmed && self)
        self->_refresh->_refreshAll();
}

void DownLoad::_onRefreshAccepted()
{
    // Setting every count back to -1 makes allRowsCounted false. The timer stays stopped until the
    // next init starts it again.
    _entries->_invalidateAllQueueCache();
    _countTimer.stop();
    for (Json &row : _rows) {
        if (!row.is_object())
            continue;
        row["nums"] = -1;
        row["totals"] = -1;
    }
    rebuild();
}

QCoro::Task<> DownLoad::_goBack()
{
    const QString route = _app.routeName();
    // Unknown routes return home; the artWork route needs a type id, or it also returns home.
    RouteTarget target = ScreenTargets::home();
    if (route == QLatin1String("aboutUs"))
        target = ScreenTargets::aboutUs();
    else if (route == QLatin1String("newProducts"))
        target = ScreenTargets::newProducts();
    else if (route == QLatin1String("price"))
        target = ScreenTargets::price();
    else if (route == QLatin1String("filmVideo"))
        target = ScreenTargets::filmVideo();
    else if (route == QLatin1String("artWork") && _app.typeId())
        target = ScreenTargets::artWork(*_app.typeId());
    QCoro::Task<> leaving = HomeReturn::popOrReplaceWith(this, std::move(target));
    co_await leaving;
}

// ---- display ----

void DownLoad::rebuild()
{
    // Nothing is pushed to the widgets once destruction has begun.
    if (!_mounted)
        return;
    const Json ordered = DownloadEntries::_orderedDownloadRows(_rows);
    _navSidebar->setItems(ordered, _selectedCategoryId);

    Json subItems = Json::array();
    const QSet<QString> incompleteKeys = _incompleteGroupKeys();
    // The suffix "未下载完成" marks an item with at least one incomplete group; a complete item gets an
    // empty suffix.
    const auto suffix = [](bool incomplete) { return incomplete ? std::string("未下载完成") : std::string(); };
    subItems.push_back(
        Json{{"id", toStd(kAllSubCategories)}, {"name", "全部"}, {"suffix", suffix(!incompleteKeys.isEmpty())}});
    for (const DownloadSubCategory &sub : std::as_const(_subCategories))
        subItems.push_back(Json{{"id", toStd(sub.id())},
                                {"name", toStd(sub.name())},
                                {"suffix", suffix(_subCategoryIncomplete(sub, incompleteKeys))}});
    _subSidebar->setItems(subItems, _selectedSubCategoryId);

    _folderTable->setGroups(_visibleFolderGroups(), _groupsLoading);

    // The open-folder button is shown only for the flag "0". The row is resized only when
    // visibility changes, so its width fits the buttons shown.
    const bool showOpenFolder = _employeeFlag == QLatin1String("0");
    if (_openFolderButton->isVisibleTo(_actions) != showOpenFolder) {
        _openFolderButton->setVisible(showOpenFolder);
        _actions->adjustSize();
    }
    // rebuilt is emitted after every rebuild that runs while the screen is mounted.
    Q_EMIT rebuilt();
}
