// Kapsel - the per-user profile under "hanalab": window placement, bar
// state, recent files. Its name carries no version, so that an upgrade keeps
// them; the profile of the versioned name earlier releases wrote is read
// once, when the versionless one does not exist yet.
#pragma once

#include <QFileInfo>
#include <QSettings>

#include "resources/menus.h"

inline QString ProfileName()
{
    return QStringLiteral("カプセル");
}

// The versioned name of earlier releases (the application title).
inline QString VersionedProfileName()
{
    return QString::fromStdString(res::String(57344));
}

// Copies the earlier release's profile while the versionless one does not exist.
inline void TakeEarlierProfile()
{
    QSettings profile(QStringLiteral("hanalab"), ProfileName());
    if (QFileInfo::exists(profile.fileName()))
        return;
    const QSettings earlier(QStringLiteral("hanalab"), VersionedProfileName());
    const QStringList keys = earlier.allKeys();
    for (const QString& key : keys)
        profile.setValue(key, earlier.value(key));
    if (!keys.isEmpty())
        profile.sync(); // the file exists from now on: read once
}

inline QSettings Profile()
{
    TakeEarlierProfile();
    return QSettings(QStringLiteral("hanalab"), ProfileName());
}
