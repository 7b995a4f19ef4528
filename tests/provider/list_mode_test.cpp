/*
 * Checks that ListMode::isServer reads the "qingdantype" preference and returns true only for the
 * exact string "1". A missing key, padded text, other strings and an integer 1 all read as local
 * lists.
 */
#include "commons/storage/shared_helper.h"
#include "provider/list_mode.h"

#include <gtest/gtest.h>

TEST(ListMode, OnlyTheTextOneSelectsServerLists)
{
    SharedHelper::removeValue("qingdantype");
    EXPECT_FALSE(ListMode::isServer()) << "missing reads as nohave: local lists";
    for (const auto &[stored, server] : std::vector<std::pair<QString, bool>>{
             {"1", true}, {"0", false}, {" 1", false}, {"", false}, {"nohave", false}, {"11", false}}) {
        SharedHelper::setString("qingdantype", stored);
        EXPECT_EQ(ListMode::isServer(), server) << stored.toStdString();
    }
    SharedHelper::setInt("qingdantype", 1);
    EXPECT_FALSE(ListMode::isServer()) << "a value of another type reads as none";
    // Removing the key again leaves no value behind for later tests.
    SharedHelper::removeValue("qingdantype");
}
