// Kapsel widget tests - shared helpers.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace ui_support {

std::vector<std::string>& Messages();

// The control of a dialog with the numeric identifier id.
template <class W> W* Control(QWidget* dialog, int id)
{
    return dialog->findChild<W*>(QString::number(id));
}

// Runs check once the next modal dialog of type D is up, then closes it.
template <class D> void WhenDialogOpens(std::function<void(D*)> check)
{
    QTimer::singleShot(0, [check] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible()) {
                check(d);
                d->reject();
                return;
            }
        }
    });
}

} // namespace ui_support
