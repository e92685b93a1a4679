/*
 * Installs the process-wide handler that turns each MessageBox call's text and style bits into a
 * QMessageBox, and maps the pressed button back to an ID result. exec runs the box's own event
 * loop, so the caller blocks until the box is answered.
 */
#include "platform/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/msgbox.h"
#include "resources/menus.h"

namespace platform {

void InstallQtMessageBox()
{
    SetMessageBoxHandler([](const std::string& text, unsigned style) {
        // With no active window the box has no parent, so the window-modal setting below is
        // skipped and the box keeps its default modality.
        QMessageBox box(QApplication::activeWindow());
        // Modal to its window only, so that the tray icon keeps answering.
        if (box.parentWidget())
            box.setWindowModality(Qt::WindowModal);
        // The title is taken from the resource string table and is not passed by the caller.
        box.setWindowTitle(QString::fromStdString(res::String(57344)));
        box.setText(QString::fromStdString(text));
        // The style's high nibble selects the icon and its low nibble the buttons. For example,
        // MB_YESNO | MB_ICONQUESTION = 0x24 gives icon 0x20 and buttons 0x4.
        switch (style & 0xF0) {
        case MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        // An unknown button value, including MB_OK, falls back to a single Ok button.
        switch (style & 0x0F) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        // Any result other than Cancel, Yes or No, including Ok, is reported as IDOK.
        switch (box.exec()) {
        case QMessageBox::Cancel:
            return static_cast<int>(IDCANCEL);
        case QMessageBox::Yes:
            return static_cast<int>(IDYES);
        case QMessageBox::No:
            return static_cast<int>(IDNO);
        default:
            return static_cast<int>(IDOK);
        }
    });
}

} // namespace platform
