/*
 * Reads shopInfo.dat from the shop folder and turns it into the home menu's visible entries.
 * readFileData resolves the folder and passes the path to readFile. readFile gives nullopt on a
 * missing file, an empty file with no backup, a failed read or a record that does not decode, and
 * logs each case. buildEntries orders aboutUs, newProducts, one recommend entry per shop type,
 * artWork with its sub-entries, price, filmVideo and a fixed qingDan entry, then keeps only the
 * top-level entries whose show is 1.
 */
#include "sync/data_storage.h"

#include "commons/storage/app_logger.h"
#include "commons/storage/data_files.h"
#include "commons/storage/recovery_file_reader.h"
#include "data/home_menu_entry.h"
#include "provider/app_global.h"
#include "sync/shop_info_file.h"

#include <QFileInfo>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("menu");

struct SubEntrySpec
{
    QString nameKey;
    QString showKey;
    QString key;
};

// The works sub-entries in menu order: 1 … 4, 11 … 16, 21 … 40.
const QList<SubEntrySpec> &subEntrySpecs()
{
    // The list is built once, on first use, and shared by every later call.
    static const QList<SubEntrySpec> specs = [] {
        QList<SubEntrySpec> list = {{QStringLiteral("name_y"), QStringLiteral("name_y_show"), QStringLiteral("1")},
                                    {QStringLiteral("name_k"), QStringLiteral("name_k_show"), QStringLiteral("2")},
                                    {QStringLiteral("name_m"), QStringLiteral("name_m_show"), QStringLiteral("3")},
                                    {QStringLiteral("name_b"), QStringLiteral("name_b_show"), QStringLiteral("4")}};
        // This gives name_b11 … name_b16, then name_b21 … name_b40; numbers 17 to 20 have no spec,
        // for 30 specs in all.
        for (int i = 11; i <= 16; ++i)
            list.append({QStringLiteral("name_b%1").arg(i), QStringLiteral("name_b_show%1").arg(i), QString::number(i)});
        for (int i = 21; i <= 40; ++i)
            list.append({QStringLiteral("name_b%1").arg(i), QStringLiteral("name_b_show%1").arg(i), QString::number(i)});
        return list;
    }();
    return specs;
}

// Both nullopt and "" count as empty.
bool nonEmpty(const std::optional<QString> &text) { return text && !text->isEmpty(); }

MenuEntry mainEntry(const HomeMenuEntry &menu, int n, const char *key)
{
    MenuEntry entry;
    entry.name = menu.text(QStringLiteral("name%1").arg(n)).value_or(QString());
    entry.englishName = menu.text(QStringLiteral("name_e%1").arg(n));
    entry.key = QString::fromLatin1(key);
    // A missing show value becomes 0, which hides the entry in the final filter.
    entry.show = menu.name_show(n).value_or(0);
    return entry;
}

QList<MenuEntry> worksChildren(const HomeMenuEntry &menu)
{
    QList<MenuEntry> children;
    for (const SubEntrySpec &spec : subEntrySpecs()) {
        const std::optional<QString> name = menu.text(spec.nameKey);
        // Sub-entries without a name are skipped, and the name doubles as the English name.
        if (!nonEmpty(name))
            continue;
        MenuEntry child;
        child.name = *name;
        child.englishName = *name;
        child.key = spec.key;
        // Only the exact text "1" shows a sub-entry; any other value or a missing one hides it.
        child.show = menu.text(spec.showKey) == QStringLiteral("1") ? 1 : 0;
        children.append(child);
    }
    return children;
}

QList<MenuEntry> buildEntries(const HomeMenuEntry &menu)
{
    QList<MenuEntry> all;
    const auto addMain = [&](int n, const char *key) {
        // A main entry is added only when its nameN text is non-empty, and it must still pass the
        // show filter.
        if (nonEmpty(menu.text(QStringLiteral("name%1").arg(n))))
            all.append(mainEntry(menu, n, key));
    };
    addMain(1, "aboutUs");
    addMain(2, "newProducts");
    for (const ShopTypeEntry &type : menu.shop_type.value_or(QList<ShopTypeEntry>())) {
        MenuEntry entry;
        entry.name = type.name.value_or(QString());
        entry.englishName = type.englishname;
        entry.key = QStringLiteral("recommend");
        // Shop-type entries are always shown and keep their own sort value.
        entry.show = 1;
        entry.sort = type.sort;
        entry.shopTypeId = type.id.value_or(QString());
        all.append(entry);
    }
    if (nonEmpty(menu.text(QStringLiteral("name3")))) {
        MenuEntry works = mainEntry(menu, 3, "artWork");
        works.children = worksChildren(menu);
        all.append(works);
    }
    addMain(4, "price");
    addMain(5, "filmVideo");
    MenuEntry lists;
    lists.name = QStringLiteral("查看清单");
    lists.englishName = QStringLiteral("WORKS LIST");
    lists.key = QStringLiteral("qingDan");
    lists.show = 1;
    // The works-list entry is added on every build, whatever the file holds.
    all.append(lists);

    QList<MenuEntry> visible;
    // Only top-level entries are filtered here; children keep their own show values.
    for (const MenuEntry &entry : all)
        if (entry.show == 1)
            visible.append(entry);
    return visible;
}

} // namespace

DataStorage &DataStorage::instance()
{
    static DataStorage storage;
    return storage;
}

QCoro::Task<std::optional<HomeMenuResult>> DataStorage::readFileData()
{
    QString folder;
    try {
        // A folder that cannot be resolved is logged and gives nullopt, like an unreadable file.
        folder = co_await resolveShopDataDirectory();
    } catch (const std::exception &error) {
        AppLogger::error(kTag, QStringLiteral("read shopInfo.dat failed"), QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    co_return co_await readFile(folder + QStringLiteral("/shopInfo.dat"));
}

QCoro::Task<std::optional<HomeMenuResult>> DataStorage::readFile(QString path)
{
    // A missing file is logged as info, since it is expected before the first write.
    if (!QFileInfo::exists(path)) {
        AppLogger::info(kTag, "shopInfo.dat missing yet path=" + path + " (normal during startup before Home writes file)");
        co_return std::nullopt;
    }
    // The placeholder the home screen makes before its first sync is empty and has no backup yet.
    if (QFileInfo(path).size() == 0 && !QFileInfo::exists(path + ".bak")) {
        AppLogger::warn(kTag, "shopInfo.dat empty path=" + path);
        co_return std::nullopt;
    }
    const JsonFileResult read = co_await ShopInfoFile::read(path);
    if (!read.value) {
        AppLogger::error(kTag, QStringLiteral("read shopInfo.dat failed"), read.error);
        co_return std::nullopt;
    }
    const Json *json = &*read.value;
    QString error;
    const std::optional<HomeMenuEntry> menu = HomeMenuEntry::fromJson(*json, &error);
    if (!menu) {
        AppLogger::error(kTag, QStringLiteral("read shopInfo.dat failed"), error);
        co_return std::nullopt;
    }
    HomeMenuResult result;
    result.entries = buildEntries(*menu);
    // Shop types are published to the global state only after the record has decoded.
    AppGlobal::instance().setShopTypes(menu->shop_type);
    co_return result;
}
