#pragma once

#include <QString>

// The running system's family as the server, the logs and the exports name it ("macos",
// "windows", "linux"). On Linux the product type would be the distribution ("debian",
// "ubuntu"), which differs between machines of one family.
QString systemFamilyName();
