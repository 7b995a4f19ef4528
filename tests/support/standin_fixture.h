#pragma once

#include "shop_standin.h"

#include <gtest/gtest.h>

// A test that talks to the stand-in shop server: a fresh ShopStandin listens on a free
// loopback port for each test.
//
//   class LoginTest : public StandinFixture {};
//   TEST_F(LoginTest, ...) { standin.script("login", "dologin").status(500); ... baseUrl() ... }
class StandinFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // "http://127.0.0.1:<port>/", the server address a client under test is pointed at.
    QString baseUrl() const { return standin.baseUrl(); }

    ShopStandin standin;
};
