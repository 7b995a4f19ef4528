#pragma once

#include <QString>

// The customer entered on this computer (preferences "customername", "customerphone",
// "customerid"): whom new server lists are made for and whom a talk records. A value read once;
// later changes of the preferences do not reach it.
class CurrentCustomer final
{
public:
    QString id;
    QString phone;
    QString name;

    // Without a name and a phone there is no customer, whatever "customerid" holds. Otherwise the
    // id is "customerid", else the phone, else the name.
    static CurrentCustomer load();

    bool isEmpty() const { return id.isEmpty() && phone.isEmpty() && name.isEmpty(); }
    // A missing preference reads "nohave"; that and a blank value mean no value.
    static bool counts(const QString &value);
};
