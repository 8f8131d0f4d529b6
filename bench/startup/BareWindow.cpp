// The yardstick for start-up: the least a Qt 6 Widgets program does to put a window on the
// screen and answer there. The benchmark starts it side by side with the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Sonabel"));
    window.resize(640, 480);
    window.show();
    return application.exec();
}
