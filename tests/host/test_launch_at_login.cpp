#include "host_test_support.h"
#include "in_process_messenger.h"
#include "launch_at_login.h"
#include "launch_at_startup_handler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::host;

namespace {

// The reading side of the Desktop Entry rules, as a launcher applies them: the
// string escapes first, then the quoting of Exec, then %% back to %.
QStringList parseExec(const QString &value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            unescaped += u' ';
        else if (next == u'n')
            unescaped += u'\n';
        else if (next == u't')
            unescaped += u'\t';
        else if (next == u'r')
            unescaped += u'\r';
        else if (next == u'\\')
            unescaped += u'\\';
        else
            unescaped += QStringLiteral("\\") + next;
    }
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool hasArg = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < unescaped.size() && QStringLiteral("\"`$\\").contains(unescaped[i + 1]))
                current += unescaped[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                current += c;
        } else if (c == u' ' || c == u'\t') {
            if (hasArg)
                args << current;
            current.clear();
            hasArg = false;
        } else if (c == u'"') {
            inQuotes = true;
            hasArg = true;
        } else {
            current += c;
            hasArg = true;
        }
    }
    if (hasArg)
        args << current;
    for (QString &arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

QString execLine(const QString &entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

const QString kIsEnabled = QStringLiteral("launchAtStartupIsEnabled");
const QString kSetEnabled = QStringLiteral("launchAtStartupSetEnabled");
const QString kLaunchChannel = QStringLiteral("launch_at_startup");

QVariantMap setTo(const QVariant &value)
{
    return {{QStringLiteral("setEnabledValue"), value}};
}

} // namespace

TEST(XdgAutostartEntry, ExecStartsExactlyTheProgramWhateverItsPathHolds)
{
    const QString programs[] = {
        QStringLiteral("/opt/Brindlewave/bin/brindlewave"),
        QStringLiteral("/home/ann/My Apps/Bob's \"best\" build/brindlewave"),
        QStringLiteral("/tmp/a\\b/$HOME/100%/`id`/brindlewave"),
        QStringLiteral("/tmp/tab\there/line\nbreak/brindlewave"),
    };
    for (const QString &program : programs) {
        SCOPED_TRACE(program.toStdString());
        QTemporaryDir config;
        XdgAutostartEntry entry(config.path(), program);
        entry.setEnabled(true);
        EXPECT_TRUE(entry.isEnabled());
        EXPECT_EQ(parseExec(execLine(entry.entryPath())), QStringList{program});
    }
}

TEST(LaunchAtStartupChannel, SetThenReadOverTheChannel)
{
    QTemporaryDir config;
    const QString program = QStringLiteral("/home/ann/My \"Apps\"/brindlewave");
    XdgAutostartEntry entry(config.path(), program);
    InProcessMessenger messenger;
    messenger.setHandler(kLaunchChannel, launchAtStartupHandler(entry));
    EXPECT_EQ(entry.entryPath(), QDir(config.path()).filePath(QStringLiteral("autostart/brindlewave.desktop")));

    auto read = [&] { return host::test::callAndWait(messenger, kLaunchChannel, kIsEnabled); };
    ASSERT_TRUE(read().has_value());
    EXPECT_EQ(read()->value, QVariant(false));

    auto set = host::test::callAndWait(messenger, kLaunchChannel, kSetEnabled, setTo(true));
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(set->isEmptySuccess());
    EXPECT_EQ(read()->value, QVariant(true));
    EXPECT_EQ(parseExec(execLine(entry.entryPath())), QStringList{program});

    set = host::test::callAndWait(messenger, kLaunchChannel, kSetEnabled, setTo(false));
    EXPECT_TRUE(set->isEmptySuccess());
    EXPECT_FALSE(QFile::exists(entry.entryPath()));
    EXPECT_EQ(read()->value, QVariant(false));

    // An entry turned off by the desktop counts as off, and setting false clears it.
    QDir().mkpath(QFileInfo(entry.entryPath()).absolutePath());
    QFile hidden(entry.entryPath());
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("[Desktop Entry]\nType=Application\nExec=brindlewave\nHidden=true\n");
    hidden.close();
    EXPECT_EQ(read()->value, QVariant(false));
    host::test::callAndWait(messenger, kLaunchChannel, kSetEnabled, setTo(false));
    EXPECT_FALSE(QFile::exists(entry.entryPath()));
}

TEST(LaunchAtStartupChannel, ArgumentCasesAndUnknownMethods)
{
    struct Row
    {
        const char *name;
        const char *method;
        QVariant arguments;
        MethodReply::Kind kind;
        int setCalls;
    };
    const Row rows[] = {
        {"no arguments", "launchAtStartupSetEnabled", QVariant(), MethodReply::Kind::success, 0},
        {"a number", "launchAtStartupSetEnabled", setTo(1), MethodReply::Kind::success, 0},
        {"a text", "launchAtStartupSetEnabled", setTo(QStringLiteral("true")), MethodReply::Kind::success, 0},
        {"a list", "launchAtStartupSetEnabled", QVariantList{true}, MethodReply::Kind::success, 0},
        {"another key", "launchAtStartupSetEnabled", QVariantMap{{QStringLiteral("enabled"), true}},
         MethodReply::Kind::success, 0},
        {"a Boolean beside other keys", "launchAtStartupSetEnabled",
         QVariantMap{{QStringLiteral("setEnabledValue"), true}, {QStringLiteral("x"), 1}},
         MethodReply::Kind::success, 1},
        {"wrong case of set", "LaunchAtStartupSetEnabled", setTo(true), MethodReply::Kind::notImplemented, 0},
        {"wrong case of read", "launchatstartupisenabled", QVariant(), MethodReply::Kind::notImplemented, 0},
        {"unknown method", "launchAtLogin", QVariant(), MethodReply::Kind::notImplemented, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host::test::FakeLaunchAtLogin facility;
        InProcessMessenger messenger;
        messenger.setHandler(kLaunchChannel, launchAtStartupHandler(facility));
        const auto reply = host::test::callAndWait(messenger, kLaunchChannel, QLatin1String(row.method), row.arguments);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->kind, row.kind);
        EXPECT_FALSE(reply->value.isValid());
        EXPECT_EQ(facility.setCalls, row.setCalls);
        EXPECT_EQ(facility.isEnabled(), row.setCalls > 0);
    }
}

TEST(LaunchAtStartupChannel, ARefusingSystemStillAnswersSuccessAndReadsTheStateInForce)
{
    host::test::FakeLaunchAtLogin facility(/*refuses=*/true);
    InProcessMessenger messenger;
    messenger.setHandler(kLaunchChannel, launchAtStartupHandler(facility));

    const auto set = host::test::callAndWait(messenger, kLaunchChannel, kSetEnabled, setTo(true));
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(set->isEmptySuccess());
    EXPECT_EQ(facility.setCalls, 1);
    const auto read = host::test::callAndWait(messenger, kLaunchChannel, kIsEnabled);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value, QVariant(false));
}
