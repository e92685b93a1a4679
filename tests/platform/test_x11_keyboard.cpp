// Kapsel tests - the lock indicators read through the toolkit's connection to
// a real X server ($DISPLAY), the keys pressed with xdotool.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/x11/keyboard.h"

namespace {

bool Press(const std::string& key)
{
    return std::system(("xdotool key " + key).c_str()) == 0;
}

// Waits (a few seconds at most) until read(ReadLockKeys()) is wanted.
template <class Read> bool Becomes(Read read, bool wanted)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        const auto keys = platform::x11::ReadLockKeys();
        if (keys && read(*keys) == wanted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(LockKeysOnX11, FollowCapsLockAndNumLock)
{
    if (!qGuiApp)
        GTEST_SKIP() << "no DISPLAY";
    const auto caps = [](const platform::x11::LockKeys& k) { return k.caps; };
    const auto num = [](const platform::x11::LockKeys& k) { return k.num; };
    struct Case {
        const char* key;
        bool (*read)(const platform::x11::LockKeys&);
    } cases[] = {{"Caps_Lock", +caps}, {"Num_Lock", +num}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto before = platform::x11::ReadLockKeys();
        ASSERT_TRUE(before.has_value());
        const bool was = c.read(*before);
        ASSERT_TRUE(Press(c.key));
        EXPECT_TRUE(Becomes(c.read, !was));
        ASSERT_TRUE(Press(c.key));
        EXPECT_TRUE(Becomes(c.read, was));
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    const char* display = std::getenv("DISPLAY");
    std::unique_ptr<QGuiApplication> app;
    if (display && *display && !::testing::GTEST_FLAG(list_tests)) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
