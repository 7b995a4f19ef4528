/*
 * Holds a fixed table of four demo accounts and gives it out as a span; userRecord turns one
 * account into the JSON user record, mixing its own shop, list type, recording and employee fields
 * with image sizes and other settings that are the same for every account.
 */
#include "demo_accounts.h"

#include <string>

namespace {

// Fields in struct order: keynumber, username, password, shopid, qingdantype, isOpenLuyin,
// isemployee.
constexpr DemoAccount kAccounts[] = {
    {"10086", "sales", "demo-pass-88", "10086", "1", "1", "1"},
    {"10086", "counter", "demo-pass-88", "10086", "0", "0", "1"},
    {"xingyu", "demo", "demo-pass-88", "20001", "0", "0", "1"},
    {"10086", "staff", "demo-pass-88", "10086", "0", "0", "0"},
};

} // namespace

std::span<const DemoAccount> DemoAccount::all() { return kAccounts; }

nlohmann::ordered_json DemoAccount::userRecord() const
{
    // Every value is a string; the id is the username with a "u-" prefix.
    return {{"id", std::string("u-") + username},
            {"shopid", shopid},
            {"username", username},
            {"isemployee", isemployee},
            {"imagesize_pad", "2250"},
            {"imagesize_desk", "2250"},
            {"imagesize_fm_desk", "1000"},
            {"qingdantype", qingdantype},
            {"fonttype", "0"},
            {"imagetype", "1"},
            {"is_open_luyin", isOpenLuyin},
            {"talk_max_record_minutes", "120"}};
}
