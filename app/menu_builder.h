// Kapsel - Qt menus built from the menu resources; every item carries its
// command identifier and takes its state from the command chain before the
// menu shows.
#pragma once

#include <QString>
#include <QStringList>

#include "app/command_routing.h"
#include "resources/menus.h"

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

class CommandDispatcher {
public:
    virtual ~CommandDispatcher() = default;
    virtual void Dispatch(unsigned id) = 0;
    virtual CmdUI Update(unsigned id) = 0;
    // The object whose life bounds the dispatcher's. A command chosen from a
    // menu or a tool bar is delivered from the event loop once the menu has
    // closed and its caller has returned (never inside the menu's own loop or
    // the click that opened it), and not at all once this object has gone.
    [[nodiscard]] virtual QObject* Context() = 0;
    // The recent-file list, newest first (at most four).
    [[nodiscard]] virtual QStringList RecentFiles() const { return {}; }
};

// Property of every command action: its identifier.
constexpr const char* kCommandProperty = "kapselCommand";

[[nodiscard]] unsigned CommandOf(const QAction* action);
QAction* MakeCommandAction(const res::MenuItem& item, QWidget* parent, CommandDispatcher* dispatcher);
// A popup menu for the resource popup; its items update before it shows.
QMenu* BuildPopup(const res::MenuItem& popup, QWidget* parent, CommandDispatcher* dispatcher);
void FillMenuBar(QMenuBar* bar, const res::Menu& menu, CommandDispatcher* dispatcher);
// Applies the update rules to the items of menu (not its submenus).
void UpdateMenuItems(QMenu* menu, CommandDispatcher* dispatcher);
// The text of a menu item: "&" mnemonics as they are, "\t" before the key.
[[nodiscard]] QString MenuText(const std::string& text);
