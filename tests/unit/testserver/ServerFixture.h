// A test server on a free loopback port with a few accounts, started per test.
#pragma once

#include "RawClient.h"

#include <TestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace rawtest {

constexpr uint32_t kAlice = 123456;
constexpr uint32_t kBob = 654321;
constexpr uint32_t kCarol = 777777;
constexpr uint32_t kNobody = 424242;

inline icqtest::Account MakeAccount(uint32_t uin, const std::string& password,
                                    const std::string& nick) {
    icqtest::Account account{};
    account.uin = uin;
    account.password = password;
    account.nick = nick;
    return account;
}

inline icqtest::Account BobAccount() {
    icqtest::Account bob = MakeAccount(kBob, "secret", "Bob");
    bob.first = "Robert";
    bob.last = "Smith";
    bob.email = "bob@example.org";
    bob.city = "Berlin";
    bob.country = 49;
    bob.age = 30;
    bob.sex = 2;
    return bob;
}

// Waits for a state change of the server that no reply announces. The limit only
// keeps a broken server from hanging the test.
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.AddAccount(MakeAccount(kAlice, "secret", "Nick"));
        server.AddAccount(BobAccount());
        server.AddAccount(MakeAccount(kCarol, "secret", "Carol"));
        ASSERT_TRUE(server.Start(0));
        port = server.Port();
        ASSERT_NE(port, 0);
    }

    icqtest::TestServer server;
    uint16_t port = 0;
};

} // namespace rawtest
