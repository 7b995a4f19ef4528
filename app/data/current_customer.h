#pragma once

#include <QString>

// The current customer as one value: whom a talk records. CustomerContext reads it from the
// preferences; all empty means no customer.
struct CurrentCustomer
{
    QString id;
    QString phone;
    QString name;

    bool isEmpty() const { return id.isEmpty() && phone.isEmpty() && name.isEmpty(); }
};
