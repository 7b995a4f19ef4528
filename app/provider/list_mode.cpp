#include "provider/list_mode.h"

#include "commons/storage/shared_helper.h"

// Only the exact stored string "1" selects server lists; an empty, missing or other value selects
// local ones.
const QString ListMode::kPreference = QStringLiteral("qingdantype");

bool ListMode::isServer() { return isServer(SharedHelper::getString(kPreference)); }

bool ListMode::isServer(const QString &qingdantype) { return qingdantype == QLatin1String("1"); }
