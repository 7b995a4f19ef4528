/*
 * Reads the current customer from the stored preferences, treating blank text and the "nohave"
 * marker as no value.
 */
#include "data/current_customer.h"

#include "commons/storage/shared_helper.h"

bool CurrentCustomer::counts(const QString &value)
{
    return !value.trimmed().isEmpty() && value != QLatin1String("nohave");
}

CurrentCustomer CurrentCustomer::load()
{
    const QString name = SharedHelper::getString(QStringLiteral("customername"));
    const QString phone = SharedHelper::getString(QStringLiteral("customerphone"));
    const QString id = SharedHelper::getString(QStringLiteral("customerid"));
    // With neither a name nor a phone there is no customer, even when an id is stored.
    if (!counts(name) && !counts(phone))
        return {};
    CurrentCustomer customer;
    customer.name = counts(name) ? name : QString();
    customer.phone = counts(phone) ? phone : QString();
    // Without an id the phone stands in, else the name: name "A", phone "nohave", id "" gives id
    // "A".
    customer.id = counts(id) ? id : (!customer.phone.isEmpty() ? customer.phone : customer.name);
    return customer;
}
