// The main of every road test: the product's Material style and a widgets
// application (its save and open dialogs are widgets), offscreen unless the
// caller picked a platform. Started with a child drive's arguments, it runs
// that drive's app instead of the tests.
#include "road_harness.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQuickStyle>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Set in the process that runs one case of a whole run.
constexpr const char *kOneCaseEnvironment = "BW_ROAD_ONE_CASE";

// The cases the arguments select, as "Suite.Name", in their running order.
QStringList selectedRoadCases(const QStringList &arguments)
{
    QProcess list;
    list.setProgram(QCoreApplication::applicationFilePath());
    list.setArguments(arguments.mid(1) + QStringList{QStringLiteral("--gtest_list_tests")});
    list.setProcessChannelMode(QProcess::SeparateChannels);
    list.start();
    if (!list.waitForFinished(60000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
        return {};
    QStringList cases;
    QString suite;
    for (const QByteArray &raw : list.readAllStandardOutput().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (name.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char(' ')))
            suite = name;
        else if (!suite.isEmpty())
            cases.append(suite + name);
    }
    return cases;
}

// The app's entry keeps what it builds for the whole life of its process, as
// the shipped app runs it once per process; so every case of a run of several
// gets a process of its own, as under CTest. The failures of all are counted.
int runEachRoadCaseInItsOwnProcess(const QStringList &arguments, const QStringList &cases)
{
    QStringList passOn;
    for (const QString &argument : arguments.mid(1))
        if (!argument.startsWith(QLatin1String("--gtest_filter")))
            passOn.append(argument);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOneCaseEnvironment), QStringLiteral("1"));
    QStringList failed;
    for (const QString &oneCase : cases) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(passOn + QStringList{QStringLiteral("--gtest_filter=") + oneCase});
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
        const bool ended = child.waitForStarted(30000) && child.waitForFinished(-1);
        if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            failed.append(oneCase);
    }
    std::printf("[==========] %lld road cases ran, each in a process of its own.\n", qlonglong(cases.size()));
    std::printf("[  PASSED  ] %lld.\n", qlonglong(cases.size() - failed.size()));
    for (const QString &oneCase : failed)
        std::printf("[  FAILED  ] %s\n", qPrintable(oneCase));
    std::fflush(stdout);
    return failed.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::optional<int> code = bw::e2e::runChildDriveFromArguments(QCoreApplication::arguments()))
        return *code;
    if (!GTEST_FLAG_GET(list_tests) && qEnvironmentVariableIsEmpty(kOneCaseEnvironment)) {
        const QStringList cases = selectedRoadCases(arguments);
        if (cases.size() > 1)
            return runEachRoadCaseInItsOwnProcess(arguments, cases);
    }
    return RUN_ALL_TESTS();
}
