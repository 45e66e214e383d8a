// video-bare-window: the least a Qt 6 Widgets program does to show a window (an application
// object and one empty top-level widget, 331x139 like the player's main window), as the
// yardstick for the player's start-up. Runs until it is closed or terminated.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(331, 139);
    window.show();
    return app.exec();
}
