/*
 * Keeps the current customer and the viewed customer in preference keys, treating blank text and
 * "nohave" as no value through counts(). The current customer's name is also mirrored into
 * commonDatas, where screens follow it. Reads of the current keys go through storedOrEmpty, which
 * trims them. The viewed customer is read and written through SharedHelper's own helpers.
 */
#include "provider/customer_context.h"

#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"

namespace {

const QString kName = QStringLiteral("customername");
const QString kPhone = QStringLiteral("customerphone");
const QString kId = QStringLiteral("customerid");
const QString kViewedPhone = QStringLiteral("nowcustomephone");
const QString kViewedName = QStringLiteral("nowcustomername");

QString storedOrEmpty(const QString &key)
{
    const QString value = SharedHelper::getString(key);
    // A stored "  Ann " gives "Ann"; "nohave" or "   " gives "".
    return CustomerContext::counts(value) ? value.trimmed() : QString();
}

} // namespace

bool CustomerContext::counts(const QString &value)
{
    const QString trimmed = value.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("nohave");
}

CurrentCustomer CustomerContext::current()
{
    const QString name = currentName();
    const QString phone = currentPhone();
    if (name.isEmpty() && phone.isEmpty())
        return {};
    const QString id = storedOrEmpty(kId);
    // With no id, phone "138" and name "Ann", the id becomes "138"; with only the name "Ann", the
    // id is "Ann".
    return CurrentCustomer{!id.isEmpty() ? id : (!phone.isEmpty() ? phone : name), phone, name};
}

QString CustomerContext::currentPhone() { return storedOrEmpty(kPhone); }

QString CustomerContext::currentName() { return storedOrEmpty(kName); }

QString CustomerContext::viewedPhone() { return SharedHelper::netListCustomerPhoneOrEmpty(); }

QString CustomerContext::viewedName() { return SharedHelper::netListCustomerNameOrEmpty(); }

void CustomerContext::storeCurrent(const QString &name, const QString &phone, const QString &id)
{
    const QString trimmedPhone = phone.trimmed();
    const QString trimmedId = id.trimmed();
    SharedHelper::setString(kName, name.trimmed());
    SharedHelper::setString(kPhone, trimmedPhone);
    // A blank id or "null" is stored as the phone: id "" with phone " 138 " stores "138" under
    // "customerid".
    SharedHelper::setString(kId, trimmedId.isEmpty() || trimmedId == QLatin1String("null") ? trimmedPhone : trimmedId);
}

void CustomerContext::showCurrentName(const QString &name) { commonDatas::instance().changeCustomerName(name.trimmed()); }

void CustomerContext::_removeCurrentAndViewed()
{
    // kId is left out of this list, so "customerid" survives both forgetCurrent and
    // clearOnStartupRepair.
    for (const QString &key : {kName, kPhone, kViewedPhone, kViewedName})
        SharedHelper::removeValue(key);
}

void CustomerContext::forgetCurrent()
{
    _removeCurrentAndViewed();
    commonDatas::instance().changeCustomerName(QString());
}

void CustomerContext::clearForNewEntry()
{
    for (const QString &key : {kName, kPhone, kId})
        SharedHelper::removeValue(key);
    commonDatas::instance().changeCustomerName(QString());
}

void CustomerContext::clearOnLogout() { forgetCurrent(); }

void CustomerContext::clearOnStartupRepair() { _removeCurrentAndViewed(); }

void CustomerContext::loadCurrentName()
{
    const QString name = currentName();
    // An empty stored name leaves commonDatas unchanged instead of clearing the name shown there.
    if (!name.isEmpty())
        commonDatas::instance().changeCustomerName(name);
}

void CustomerContext::viewCurrent() { SharedHelper::syncNowCustomerPhoneFromEnrolled(); }

void CustomerContext::viewCustomer(const QString &phone, const QString &name)
{
    SharedHelper::setNowCustomerPhone(phone);
    SharedHelper::setNowCustomerName(name);
}
