// Kapsel - the one message box function every part of the program calls.
// The user interface installs a handler that shows a real dialog; tests
// install one that records the text and gives a chosen answer.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHandler = std::function<int(const std::string& text, unsigned style)>;

// Shows text (UTF-8) and returns the button chosen. Without a handler the
// text goes to standard error and IDOK is returned.
int MessageBox(const std::string& text, unsigned style = MB_OK | MB_ICONEXCLAMATION);
// Installs a handler and returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
