#pragma once

#include <QString>

// A customer list chunk that failed: the text the salesperson sees, unchanged. Handed back as a
// value; nothing is thrown.
struct CustomerListFetchException
{
    QString message;
};
