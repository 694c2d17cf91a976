#include "app/ui/startup.h"

#include <QApplication>
#include <QMainWindow>

int RunTillora(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tillora"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Tillora"));
    w.show();
    return app.exec();
}
