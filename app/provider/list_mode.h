#pragma once

#include <QString>

// Which lists an account uses, set at sign-in as the preference "qingdantype": "1" keeps them on
// the server, per customer; anything else (missing included) in the shop folder's local file.
// Every component that opens a list screen or dialog asks here, once when it starts or at the
// moment of a one-off action, and keeps the answer.
class ListMode final
{
public:
    ListMode() = delete;

    static const QString kPreference; // "qingdantype"

    // The stored mode.
    static bool isServer();
    // The mode a stored value selects.
    static bool isServer(const QString &qingdantype);
};
