#pragma once

#include <QStringList>

class ShopStandin;

// The server's modules register themselves: a file src/<name>_module.cpp holds
//
//   SHOP_STANDIN_MODULE(login)
//   {
//       server.setHandler("Localg", "login", "checksession", [](const StandinRequest &r) { ... });
//   }
//
// and every ShopStandin installs all registered modules when it is made. The library is linked
// whole (see CMakeLists.txt), so a module file needs no reference from elsewhere.
class StandinModuleRegistry final
{
public:
    using Installer = void (*)(ShopStandin &server);

    static bool add(const char *name, Installer installer);
    static void installAll(ShopStandin &server);
    static QStringList names();
};

#define SHOP_STANDIN_MODULE(name)                                                                  \
    static void standinInstall_##name(ShopStandin &server);                                       \
    [[maybe_unused]] static const bool standinRegistered_##name =                                 \
        StandinModuleRegistry::add(#name, &standinInstall_##name);                                \
    static void standinInstall_##name([[maybe_unused]] ShopStandin &server)
