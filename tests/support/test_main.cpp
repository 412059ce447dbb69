#include <QGuiApplication>
#include <gtest/gtest.h>

// Tests run with a real Qt application (offscreen), so timers, sockets,
// processes and QML behave as in the product.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("BrindlewaveTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
