// Kapsel widget tests: GoogleTest with a QApplication on the offscreen
// platform, a private home, config and runtime folder, and recorded
// message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/ui/ui_support.h"

namespace ui_support {
// A function-local static, so one list exists from the first call on and every test shares it; the
// handler installed in main appends each message box text here.
std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    return messages;
}
} // namespace ui_support

int main(int argc, char** argv)
{
    // A platform the caller already chose is kept; otherwise the tests run without any display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, and base
    // becomes the path of the new unique folder.
    std::string base = (std::filesystem::temp_directory_path() / "kapsel-ui-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 2;
    for (const char* sub : {"/home", "/config", "/runtime", "/cwd"})
        std::filesystem::create_directories(base + sub);
    // The runtime folder is limited to its owner, as the XDG base directory rules ask of a runtime
    // directory.
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (base + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base + "/home/.cache").c_str(), 1);
    // Relative paths that the tests write end up inside the private cwd folder.
    std::filesystem::current_path(base + "/cwd");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 10));
    // Every message box is recorded and answered with OK at once, so no test ever blocks on a
    // dialog.
    platform::SetMessageBoxHandler([](const std::string& text, unsigned) {
        ui_support::Messages().push_back(text);
        return static_cast<int>(platform::IDOK);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    // The process leaves the folder before deleting it, and ec keeps remove_all from throwing.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(base, ec);
    return result;
}
