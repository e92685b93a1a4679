/*
 * Turns menu resources into Qt menus whose actions carry their command identifier as a property
 * and pass a triggered command to the dispatcher through a queued call on the dispatcher's context
 * object. Each popup refreshes its own items just before it shows: it first rebuilds the
 * recent-file block, then asks the dispatcher to enable, check and retitle every other command.
 * FillMenuBar replaces all of a bar's popups and schedules the old ones for deletion.
 */
#include "app/menu_builder.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "app/command_ids.h"

unsigned CommandOf(const QAction* action)
{
    // A null action, or one without the property, gives 0, which UpdateMenuItems treats as "no
    // command" and skips.
    return action ? action->property(kCommandProperty).toUInt() : 0;
}

QString MenuText(const std::string& text)
{
    return QString::fromStdString(text);
}

QAction* MakeCommandAction(const res::MenuItem& item, QWidget* parent, CommandDispatcher* dispatcher)
{
    auto* action = new QAction(MenuText(item.text), parent);
    action->setObjectName(QString::number(item.id));
    action->setProperty(kCommandProperty, item.id);
    // The resource's grey flag is kept apart so that UpdateMenuItems can combine it with the
    // dispatcher's answer: an item greyed in the resource stays disabled whatever the chain says.
    action->setProperty("kapselGrayed", item.grayed);
    action->setStatusTip(QString::fromStdString(res::Prompt(item.id)));
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    // The slot is bound to parent, and the dispatch itself is queued on the dispatcher's
    // Context(). It therefore runs from the event loop after the menu has closed, and is dropped
    // once that object is destroyed.
    QObject::connect(action, &QAction::triggered, parent, [dispatcher, id = item.id] {
        QMetaObject::invokeMethod(
            dispatcher->Context(), [dispatcher, id] { dispatcher->Dispatch(id); }, Qt::QueuedConnection);
    });
    return action;
}

namespace {

void AddItems(QMenu* menu, const std::vector<res::MenuItem>& items, CommandDispatcher* dispatcher)
{
    for (const res::MenuItem& item : items) {
        switch (item.kind) {
        case res::MenuItem::Separator:
            menu->addSeparator();
            break;
        case res::MenuItem::Popup:
            menu->addMenu(BuildPopup(item, menu, dispatcher));
            break;
        case res::MenuItem::Command:
            menu->addAction(MakeCommandAction(item, menu, dispatcher));
            break;
        }
    }
}

// The recent-file entries stand in place of the greyed placeholder.
void UpdateRecentFiles(QMenu* menu, CommandDispatcher* dispatcher)
{
    QList<QAction*> actions = menu->actions();
    int first = -1;
    // The first recent-file action becomes the anchor that keeps either the first entry or the
    // greyed placeholder.
    for (int i = 0; i < actions.size(); ++i) {
        const unsigned id = CommandOf(actions[i]);
        if (id >= cmd::FileMru1 && id <= cmd::FileMru4) {
            if (first < 0)
                first = i;
        }
    }
    if (first < 0)
        return;
    QAction* before = actions[first];
    for (QAction* a : actions) {
        const unsigned id = CommandOf(a);
        // The strict lower bound spares the anchor's id; every other recent-file action is removed
        // and rebuilt below, so entries do not pile up when the menu is shown again.
        if (id > cmd::FileMru1 && id <= cmd::FileMru4) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    const QStringList files = dispatcher->RecentFiles();
    // With no files the anchor becomes the disabled placeholder again, and its path property is
    // cleared.
    if (files.isEmpty()) {
        before->setText(QStringLiteral("最新のファイル"));
        before->setEnabled(false);
        before->setProperty("kapselPath", QString());
        return;
    }
    QAction* insertBefore = nullptr;
    // New entries go before the action that followed the anchor, or at the end when the anchor was
    // last. For files a, b, c: the anchor reads "&1 a", then "&2 b" and "&3 c" are inserted in
    // turn before that same follower, so they stay in order.
    const int at = menu->actions().indexOf(before);
    if (at + 1 < menu->actions().size())
        insertBefore = menu->actions()[at + 1];
    // At most four entries, one for each of the FileMru1..FileMru4 identifiers.
    for (int i = 0; i < files.size() && i < 4; ++i) {
        QAction* a = before;
        if (i > 0) {
            res::MenuItem item;
            item.id = cmd::FileMru1 + static_cast<unsigned>(i);
            a = MakeCommandAction(item, menu, dispatcher);
            menu->insertAction(insertBefore, a);
        }
        a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
        a->setEnabled(true);
        a->setProperty("kapselPath", files[i]);
    }
}

} // namespace

void UpdateMenuItems(QMenu* menu, CommandDispatcher* dispatcher)
{
    UpdateRecentFiles(menu, dispatcher);
    for (QAction* a : menu->actions()) {
        const unsigned id = CommandOf(a);
        if (!id || a->menu())
            continue;
        // Recent-file entries were set above; the dispatcher is not asked about them.
        if (id >= cmd::FileMru1 && id <= cmd::FileMru4)
            continue;
        const CmdUI ui = dispatcher->Update(id);
        a->setEnabled(ui.enabled && !a->property("kapselGrayed").toBool());
        // The check state is applied only when the chain rules on the item and either checks it or
        // the item is already checkable. An unchecked answer therefore never turns a plain item
        // into a checkable one.
        if (ui.ruled && (ui.checked || a->isCheckable())) {
            a->setCheckable(true);
            a->setChecked(ui.checked);
        }
        if (ui.text)
            a->setText(QString::fromStdString(*ui.text));
    }
}

QMenu* BuildPopup(const res::MenuItem& popup, QWidget* parent, CommandDispatcher* dispatcher)
{
    auto* menu = new QMenu(MenuText(popup.text), parent);
    AddItems(menu, popup.items, dispatcher);
    // Running the update on aboutToShow recomputes the state each time the menu opens, not once
    // when it is built.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, dispatcher] { UpdateMenuItems(menu, dispatcher); });
    return menu;
}

void FillMenuBar(QMenuBar* bar, const res::Menu& menu, CommandDispatcher* dispatcher)
{
    // clear() only takes the entries away: the menus the bar owns (and
    // their actions) go with them, once whatever shows them has returned.
    for (QAction* a : bar->actions())
        if (QMenu* m = a->menu(); m && m->parent() == bar)
            m->deleteLater();
    bar->clear();
    for (const res::MenuItem& popup : menu.popups)
        bar->addMenu(BuildPopup(popup, bar, dispatcher));
}
