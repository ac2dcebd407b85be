#pragma once

#include "gevent.h"
#include "pasteboard.h"
#include "qsconfig.h"
#include "qvudid.h"
#include "storefaults.h"
#include "storewriter.h"
#include "userdefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

// Every kit test gets its own defaults, keychain and slot folders and the
// default settings, as a fresh install would.
class KitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kittest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        UserDefaults::setStorageFolder(folder + "/config");
        Pasteboard::setStorageFolder(folder + "/pasteboards");
        QSConfig::set(QSConfigValues());
        QVUDID::forgetCachedValue();
    }

    void TearDown() override
    {
        settleStore(); // the writes this test asked, made in its folder
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Drains the engine's event queue until the condition holds; false when
    // it did not within the limit (a hung exchange, not a slow one).
    static bool pumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            gevent_tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        gevent_tick();
        return true;
    }

    // The store's writes asked so far made, and what they answer on the
    // main thread (a change of the session, and what it goes on to) run, as
    // many rounds as they chain.
    static void settleStore()
    {
        for (int round = 0; round < 8; ++round) {
            storewriter::drain();
            gevent_tick();
        }
    }

    std::string folder;
};
