// The references for start-up time and memory: a bare Qt 6 main window
// (bench_bare_window), and the floor for a window such as the program's
// (bench_bare_widgets): plain Qt widgets holding the program's texts - the
// menu bar's titles with their popups, the two tool bars (icons, texts), the
// status bar's panes and a tray icon - with none of the program behind them.
#include <QApplication>
#include <QMainWindow>

#ifdef KAPSEL_BARE_WIDGETS
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>

#include "resources/menus.h"

namespace {

QString Text(const std::string& s)
{
    QString t = QString::fromStdString(s);
    return t.left(t.indexOf(QLatin1Char('\t')));
}

void AddItems(QMenu* menu, const std::vector<res::MenuItem>& items)
{
    for (const res::MenuItem& item : items) {
        if (item.kind == res::MenuItem::Separator)
            menu->addSeparator();
        else if (item.kind == res::MenuItem::Popup)
            AddItems(menu->addMenu(Text(item.text)), item.items);
        else
            menu->addAction(Text(item.text));
    }
}

QPixmap Square(int size, QColor colour)
{
    QPixmap p(size, size);
    p.fill(colour);
    QPainter frame(&p);
    frame.drawRect(0, 0, size - 1, size - 1);
    return p;
}

void BuildLikeTheProgram(QMainWindow& w)
{
    for (const res::MenuItem& popup : res::GetMenu(res::kMenuMain).popups)
        AddItems(w.menuBar()->addMenu(Text(popup.text)), popup.items);
    auto* tools = new QToolBar(QStringLiteral("ツールバー"), &w);
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tools->setIconSize(QSize(20, 20));
    for (const res::ToolButton& b : res::ToolButtons())
        tools->addAction(QIcon(Square(20, QColor(90, 110, 140))), Text(res::String(b.textId)));
    w.addToolBar(tools);
    w.addToolBarBreak();
    auto* draw = new QToolBar(QStringLiteral("描画"), &w);
    draw->setToolButtonStyle(Qt::ToolButtonTextOnly);
    draw->setIconSize(QSize(14, 14));
    for (const std::string& name : res::DrawToolNames())
        draw->addAction(Text(name));
    draw->addSeparator();
    for (const std::string& name : res::DrawPaletteNames())
        draw->addAction(QIcon(Square(14, QColor(200, 40, 40))), Text(name));
    draw->addAction(QStringLiteral("色..."));
    draw->addAction(QStringLiteral("太さ 3"));
    w.addToolBar(draw);
    w.statusBar()->addWidget(new QLabel(Text(res::String(57345))), 1);
    for (unsigned id : res::Indicators()) {
        auto* pane = new QLabel(Text(res::String(id)));
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w.statusBar()->addPermanentWidget(pane);
    }
    // The tray icon once the window is shown, as the program makes it.
    auto* tray = new QSystemTrayIcon(QIcon(Square(16, QColor(220, 50, 60))), &w);
    QTimer::singleShot(0, tray, [tray] { tray->show(); });
}

} // namespace
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("bare-qt-window"));
    w.resize(640, 480);
#ifdef KAPSEL_BARE_WIDGETS
    QApplication::setFont(QFont(QStringLiteral("IPAPGothic"), 10));
    BuildLikeTheProgram(w);
#endif
    w.show();
    return QApplication::exec();
}
