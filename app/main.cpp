// Kapsel - entry point.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/kapsel_app.h"
#include "app/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/qt_message_box.h"

int main(int argc, char** argv)
{
    gdi::TunePixelAllocator();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kapsel"));
    QApplication::setOrganizationName(QStringLiteral("hanalab"));
    // Hidden into the tray, the program goes on without a visible window.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 10));
    // Qt's own dialogs (files, printing, message boxes) in Japanese too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    platform::InstallQtMessageBox();

    // The settings file: beside the program's start folder when one is there,
    // else in the per-user config folder.
    SettingsFilePath() = ChooseSettingsFile();
    CKapselApp app;
    if (!app.InitInstance(QApplication::arguments()))
        return 0;
    return QApplication::exec();
}
