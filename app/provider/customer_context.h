#pragma once

#include "data/current_customer.h"

#include <QString>

// The current customer (entered with the customer form; whom server lists are made and filled
// for, and whom a talk records) and the viewed customer (whose server lists the list screens
// show). Both live in the preference store; the current customer's name also in commonDatas,
// which the home buttons and the add-to-list dialog follow. This class is the only writer of
// "customername", "customerphone", "customerid", "nowcustomephone" and "nowcustomername".
// A missing key (read as "nohave"), a blank value and the text "nohave" all mean no value.
class CustomerContext final
{
public:
    CustomerContext() = delete;

    // Whether a stored value means something: not blank and not "nohave".
    static bool counts(const QString &value);

    // The current customer as a talk records it when it starts: with neither a name nor a phone
    // there is none, whatever "customerid" holds; otherwise its id is "customerid", else the
    // phone, else the name.
    static CurrentCustomer current();
    // The current customer's phone and name, trimmed; "" for none.
    static QString currentPhone();
    static QString currentName();
    // The viewed customer's phone and name, trimmed; "" for none.
    static QString viewedPhone();
    static QString viewedName();

    // The customer form: stores the three current keys (trimmed; id "" or "null" becomes the
    // phone), and shows the name in commonDatas.
    static void storeCurrent(const QString &name, const QString &phone, const QString &id);
    static void showCurrentName(const QString &name);
    // The add-to-list dialog's "清除用户信息": current name and phone and the viewed customer go,
    // "customerid" stays.
    static void forgetCurrent();
    // The home buttons' customer action: name, phone and id go; the viewed customer stays.
    static void clearForNewEntry();
    // Sign-out: as forgetCurrent.
    static void clearOnLogout();
    // The sign-in screen's repair of an inconsistent start-up: as forgetCurrent, without touching
    // commonDatas (nothing shows it yet).
    static void clearOnStartupRepair();
    // The home buttons, server lists: commonDatas takes the stored name when one is set.
    static void loadCurrentName();

    // Opening the server lists from a menu, the function panel or the viewer: the current
    // customer becomes the viewed one.
    static void viewCurrent();
    // "查看清单" of a customer list row.
    static void viewCustomer(const QString &phone, const QString &name);

private:
    static void _removeCurrentAndViewed();
};
