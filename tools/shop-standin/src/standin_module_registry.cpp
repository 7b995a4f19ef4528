#include "standin_module_registry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<QString, StandinModuleRegistry::Installer>;

// Made on first use, so registrations from other files' static initialisers find it ready.
std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

} // namespace

bool StandinModuleRegistry::add(const char *name, Installer installer)
{
    entries().emplace_back(QString::fromLatin1(name), installer);
    return true;
}

void StandinModuleRegistry::installAll(ShopStandin &server)
{
    // Static initialisers run in no fixed order; installing by name keeps runs alike.
    std::vector<Entry> sorted = entries();
    std::sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });
    for (const auto &[name, installer] : sorted)
        installer(server);
}

QStringList StandinModuleRegistry::names()
{
    QStringList list;
    for (const auto &entry : entries())
        list << entry.first;
    return list;
}
