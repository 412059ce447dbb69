// The main of every road test: the product's Material style and a widgets
// application (its save and open dialogs are widgets), offscreen unless the
// caller picked a platform. Started with a child drive's arguments, it runs
// that drive's app instead of the tests.
#include "road_harness.h"

#include <QApplication>
#include <QQuickStyle>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> code = bw::e2e::runChildDriveFromArguments(QCoreApplication::arguments()))
        return *code;
    return RUN_ALL_TESTS();
}
