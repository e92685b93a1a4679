// Kapsel - the per-user profile under "hanalab": window placement, bar
// state, recent files.
#pragma once

#include <QSettings>

#include "resources/menus.h"

inline QSettings Profile()
{
    return QSettings(QStringLiteral("hanalab"), QString::fromStdString(res::String(57344)));
}
