// The program's entry: the application, its title, the main window, the loop.
#include "m_main.h"
#include "morvane_version.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral(MORVANE_TITLE));
    Tm_main_frm m_main_frm;
    m_main_frm.show();
    return application.exec();
}
