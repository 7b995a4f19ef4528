#pragma once

#include <nlohmann/json.hpp>
#include <span>

// The stand-in's demo accounts: both list modes, one enterprise ID that is an alias of its
// shop's id, and one employee account, whose user record says "isemployee" "0".
struct DemoAccount
{
    const char *keynumber; // the enterprise ID the salesperson types
    const char *username;
    const char *password;
    const char *shopid; // the shop the server answers with
    const char *qingdantype; // "1": lists live on the server
    const char *isOpenLuyin;
    const char *isemployee;

    static std::span<const DemoAccount> all();
    // The account's `user` record, as sign-in and the account request give it.
    nlohmann::ordered_json userRecord() const;
};
