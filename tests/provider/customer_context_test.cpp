// The current and viewed customer: what each writer leaves in the preferences and in commonDatas,
// and the customer a talk records.
#include "commons/storage/shared_helper.h"
#include "provider/common_datas.h"
#include "provider/customer_context.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The fixed order of the five preference keys: the current customer's name, phone and id, then the
// viewed customer's phone and name. stored(), WriterCase::keys and the first three entries used by
// TalkCase all follow it.
const QStringList kKeys = {"customername", "customerphone", "customerid", "nowcustomephone", "nowcustomername"};

// The baseline every writer case starts from: all five keys filled and the shown name set, so each
// case shows which keys its writer overwrites and which it leaves alone.
void storeAll()
{
    SharedHelper::setString("customername", "王小姐");
    SharedHelper::setString("customerphone", "13800138000");
    SharedHelper::setString("customerid", "5001");
    SharedHelper::setString("nowcustomephone", "13900000001");
    SharedHelper::setString("nowcustomername", "客户1");
    commonDatas::instance().changeCustomerName("王小姐");
}

// Reads the keys in kKeys order, so EXPECT_EQ compares against WriterCase::keys position by
// position.
QStringList stored()
{
    QStringList values;
    for (const QString &key : kKeys)
        values << SharedHelper::getString(key);
    return values;
}

struct WriterCase
{
    const char *name;
    std::function<void()> act;
    QStringList keys; // customername, customerphone, customerid, nowcustomephone, nowcustomername
    QString shownName;
};

TEST(CustomerContext, EachWriterLeavesTheKeysItOwns)
{
    // "nohave" is the marker these writers leave in a key they clear, and the "none" marker that
    // current() accepts.
    const QString n = QStringLiteral("nohave");
    // Traces: the form trims " 李先生 " to "李先生"; id "null" is replaced by the phone 13700000001,
    // while "0" is kept; viewCustomer trims the phone and turns a blank name into nohave. Logout,
    // forgetCurrent and the repair keep customerid 5001, and only the repair keeps the shown name.
    const std::vector<WriterCase> cases = {
        {"form saves a new customer", [] { CustomerContext::storeCurrent(" 李先生 ", " 13700000001 ", "88"); CustomerContext::showCurrentName(" 李先生 "); },
         {"李先生", "13700000001", "88", "13900000001", "客户1"}, "李先生"},
        {"member id 0 is kept", [] { CustomerContext::storeCurrent("李先生", "13700000001", "0"); },
         {"李先生", "13700000001", "0", "13900000001", "客户1"}, "王小姐"},
        {"no or null id: the phone", [] { CustomerContext::storeCurrent("李先生", "13700000001", "null"); },
         {"李先生", "13700000001", "13700000001", "13900000001", "客户1"}, "王小姐"},
        {"clear in the add-to-list dialog", [] { CustomerContext::forgetCurrent(); }, {n, n, "5001", n, n}, ""},
        {"home buttons' customer action", [] { CustomerContext::clearForNewEntry(); },
         {n, n, n, "13900000001", "客户1"}, ""},
        {"logout", [] { CustomerContext::clearOnLogout(); }, {n, n, "5001", n, n}, ""},
        {"sign-in repair", [] { CustomerContext::clearOnStartupRepair(); }, {n, n, "5001", n, n}, "王小姐"},
        {"lists opened from a menu", [] { CustomerContext::viewCurrent(); },
         {"王小姐", "13800138000", "5001", "13800138000", "王小姐"}, "王小姐"},
        {"a customer list row", [] { CustomerContext::viewCustomer(" 13500000000 ", "  "); },
         {"王小姐", "13800138000", "5001", "13500000000", n}, "王小姐"},
    };
    // storeAll runs before every case, so no case depends on what an earlier writer left behind.
    for (const WriterCase &c : cases) {
        SCOPED_TRACE(c.name);
        storeAll();
        c.act();
        EXPECT_EQ(stored(), c.keys);
        EXPECT_EQ(commonDatas::instance().customername(), c.shownName);
    }
}

// loadCurrentName changes the shown name only when the stored name is not blank; "  " leaves "旧"
// in place.
TEST(CustomerContext, HomeButtonsShowTheStoredNameOnlyWhenOneIsSet)
{
    commonDatas::instance().changeCustomerName("旧");
    SharedHelper::setString("customername", "  ");
    CustomerContext::loadCurrentName();
    EXPECT_EQ(commonDatas::instance().customername(), "旧");
    SharedHelper::setString("customername", "赵女士");
    CustomerContext::loadCurrentName();
    EXPECT_EQ(commonDatas::instance().customername(), "赵女士");
}

// Only the three current-customer keys matter here; an empty string in keys means that key is
// removed rather than stored.
struct TalkCase
{
    const char *name;
    QStringList keys; // customername, customerphone, customerid; "" = removed
    CurrentCustomer expected;
};

// The id falls back from the stored id to the phone and then to the name, with blank values and
// nohave counting as absent. With neither a name nor a phone, the result is empty even when an id
// such as 5001 is stored.
TEST(CustomerContext, TheCustomerATalkRecords)
{
    const std::vector<TalkCase> cases = {
        {"none, whatever the id", {"", "", "5001"}, {}},
        {"blank and nohave are none", {"  ", "nohave", "5001"}, {}},
        {"the stored id", {"王小姐", "13800138000", "5001"}, {"5001", "13800138000", "王小姐"}},
        {"no id: the phone", {"王小姐", "13800138000", ""}, {"13800138000", "13800138000", "王小姐"}},
        {"no id, no phone: the name", {"王小姐", " ", "nohave"}, {"王小姐", "", "王小姐"}},
        {"a phone alone", {"", "13800138000", ""}, {"13800138000", "13800138000", ""}},
    };
    for (const TalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            if (c.keys.at(i).isEmpty())
                SharedHelper::removeValue(kKeys.at(i));
            else
                SharedHelper::setString(kKeys.at(i), c.keys.at(i));
        }
        const CurrentCustomer customer = CustomerContext::current();
        EXPECT_EQ(customer.id, c.expected.id);
        EXPECT_EQ(customer.phone, c.expected.phone);
        EXPECT_EQ(customer.name, c.expected.name);
        EXPECT_EQ(customer.isEmpty(), c.expected.isEmpty());
    }
}

} // namespace
