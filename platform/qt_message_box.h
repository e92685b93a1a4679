// Kapsel - message boxes shown with Qt.
#pragma once

namespace platform {
// Makes platform::MessageBox show a modal QMessageBox titled with the
// application's title.
void InstallQtMessageBox();
} // namespace platform
