// Kapsel - small helpers shared by the dialogs.
#pragma once

#include <QString>
#include <functional>

class QBoxLayout;
class QDialog;
class QWidget;

namespace dialogs {

// objectName of a control: its numeric identifier, so tests find it by ID.
QString IdName(int id);

// Asks for a file to open; empty when cancelled. Replaceable for tests.
using OpenFileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;
QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& filter);
OpenFileChooser SetOpenFileChooser(OpenFileChooser chooser);

// Adds the row of the OK (identifier 1, default) and cancel (identifier 2)
// buttons at the end of layout, wired to the dialog's accept and reject.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout, const QString& okText,
                 const QString& cancelText = QStringLiteral("ｷｬﾝｾﾙ"));

// Puts text into a line edit the way the dialogs do: replace it all.
void SetEditText(QWidget* edit, const QString& text);

// The frame of a fixed dialog: title, system menu and close button, no
// minimise or maximise button, one size (its layout's size, at least wide
// enough for its title in the window frame). Called once the dialog's
// controls are in place.
void FixDialogFrame(QDialog* dialog);

// Modal to its own window only (its parent's hierarchy), not to the whole
// program: the tray icon keeps answering while the dialog is open.
void KeepTrayUsable(QDialog& dialog);

} // namespace dialogs
