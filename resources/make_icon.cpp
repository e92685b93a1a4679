// Writes the program's icon as PNGs for the desktop entry: FOLDER/N.png for
// each size the icon theme keeps (16 to 256 pixels).
#include <QDir>
#include <QGuiApplication>

#include "resources/artwork.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        if (!res::ProgramIconImage(128, size).save(folder.filePath(QStringLiteral("%1.png").arg(size))))
            return 1;
    return 0;
}
