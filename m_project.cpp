// The program's entry: the application, its title, the main window, the loop.
#include "m_main.h"
#include "morvane_version.h"
#include "platform/memory.h"
#include "platform/translations.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::KeepFreedMemory(256);
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral(MORVANE_TITLE));
    // Qt's standard menus and dialogs in the window's language, when the
    // catalogue is installed; English ones otherwise.
    platform::InstallQtChinese(application);
    Tm_main_frm m_main_frm;
    m_main_frm.show();
    return application.exec();
}
