// The copied repair command, pasted into a POSIX shell with the macOS tool
// stand-ins first on the search path: a bundle path full of shell syntax
// reaches xattr and codesign as one argument and runs nothing of its own.

#include "account/login_page_model.h"
#include "platform/json.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bw;

// Reads one JSON value per line. A missing file gives an empty list, so a command that ran no tool
// shows up as a wrong count of calls. Blank lines, such as the piece after the final newline, are
// skipped because parsing them would throw.
std::vector<Json> invocations(const QString &stateDir)
{
    QFile file(QDir(stateDir).filePath(QStringLiteral("invocations.jsonl")));
    std::vector<Json> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(Json::parse(line.toStdString()));
    return lines;
}

TEST(RepairCommand, AHostilePathIsOneArgumentOfBothTools)
{
    QTemporaryDir root;
    QTemporaryDir state;
    ASSERT_TRUE(root.isValid() && state.isValid());
    // Lies in the directory the shell works in, so any touch ran inside the path that gets
    // executed creates exactly this file.
    const QString marker = root.filePath(QStringLiteral("ran"));
    // Holds spaces, both kinds of quote and both forms of command substitution, so putting plain
    // quotes of either kind around it is not enough.
    const QString bundle = root.filePath(QStringLiteral("My \"Apps\" $(touch ran) `touch ran` it's.app"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    const QString command = macosRepairCommand(bundle);

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The system directories stay on the path so that touch can be found; without it a
    // substitution could run and still leave no marker.
    env.insert(QStringLiteral("PATH"), (bw::test::macosToolDir() + QStringLiteral(":/usr/bin:/bin")));
    env.insert(QStringLiteral("MACOS_FAKE_DIR"), state.path());
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(root.path());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    std::vector<std::vector<std::string>> calls;
    for (const Json &line : invocations(state.path()))
        if (line["tool"] == "xattr" || line["tool"] == "codesign")
            calls.push_back(line["argv"].get<std::vector<std::string>>());
    const std::string path = bundle.toStdString();
    ASSERT_EQ(calls.size(), 2u);
    // The attributes are cleared before signing, since codesign can refuse a bundle that carries
    // some of them. The path must come through unchanged as one element.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-cr", path}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--force", "--deep", "--sign", "-", path}));
    EXPECT_FALSE(QFile::exists(marker)) << "a substitution inside the path ran";
}

} // namespace
