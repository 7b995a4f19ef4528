#pragma once

#include "commons/json_util.h"

#include <QList>

// One chunk of the shop's customers as the server sent it: the object rows and the server's
// count of all matching customers (0 when it sent none that reads as a whole number).
struct CustomerListPage
{
    QList<Json> members;
    qint64 total = 0;
};
