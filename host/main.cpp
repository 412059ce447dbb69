#include "app_entry.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Brindlewave"));
    QApplication::setOrganizationName(QStringLiteral("Brindlewave"));
    QApplication::setApplicationVersion(QStringLiteral(BW_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);

    // The window exists from the start but stays hidden until the library
    // decides to show it (a silent launch keeps it hidden).
    QQuickView window;
    window.setVisible(false);

    bw::HostContext context;
    context.window = &window;
    return brindlewaveAppMain(&context);
}
