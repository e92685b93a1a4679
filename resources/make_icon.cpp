// Writes the program's icon as a PNG for the desktop entry.
#include <QGuiApplication>

#include "resources/artwork.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    return res::ProgramIconImage(128, 64).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
