// The reference for start-up time and memory: a bare Qt 6 main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("bare-qt-window"));
    w.resize(640, 480);
    w.show();
    return QApplication::exec();
}
