#pragma once

#include "platform/json.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "support/run_task.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace bw::test {

// Runs the stand-in tools through the real process runner against a machine
// state of the test's own.
class MacosToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_state.isValid());
        qputenv(kToolDirEnvironmentVariable, bw::test::macosToolDir().toUtf8());
        qputenv("MACOS_FAKE_DIR", QFile::encodeName(m_state.path()));
        ASSERT_EQ(ctl({"reset"}).exitCode, 0);
    }

    void TearDown() override
    {
        qunsetenv(kToolDirEnvironmentVariable);
        qunsetenv("MACOS_FAKE_DIR");
    }

    static QString toolDir() { return bw::test::macosToolDir(); }
    // A network service's proxy entry of the simulated machine, switched on.
    static Json proxyAt(const std::string &host, int port)
    {
        return {{"server", host}, {"port", port}, {"enabled", true}, {"auth", false}};
    }
    // Both simulated services' web, secure and SOCKS proxies at host:port, as
    // another app (or an earlier run of ours) would leave them.
    static void leaveProxy(const std::string &host, int port)
    {
        for (const char *service : {"/network/services/0", "/network/services/1"})
            for (const char *kind : {"/web", "/secure", "/socks"})
                set((std::string(service) + kind).c_str(), proxyAt(host, port));
    }
    // Whether any of those proxies is still switched on.
    static bool enabledAnywhere()
    {
        for (const char *service : {"/network/services/0", "/network/services/1"})
            for (const char *kind : {"web", "secure", "socks"})
                if (state(service)[kind]["enabled"] == true)
                    return true;
        return false;
    }
    QString statePath(const QString &name) const { return m_state.filePath(name); }

    static QCoro::Task<ProcessResult> start(const QString &program, const QStringList &args, qint64 timeoutMs = 5000)
    {
        return processRunner().run({.program = program, .arguments = args, .timeoutMs = timeoutMs});
    }

    static ProcessResult run(const QString &program, const QStringList &args, qint64 timeoutMs = 5000)
    {
        return runTask(start(program, args, timeoutMs));
    }

    static ProcessResult ctl(const QStringList &args)
    {
        return run(toolDir() + QStringLiteral("/macos-fake"), QStringList{QStringLiteral("ctl")} + args);
    }

    static void set(const char *pointer, const Json &value)
    {
        const ProcessResult r = ctl({QStringLiteral("set"), QString::fromUtf8(pointer), QString::fromStdString(value.dump())});
        ASSERT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    }

    static void addFault(const Json &rule)
    {
        const ProcessResult r = ctl({QStringLiteral("fault"), QString::fromStdString(rule.dump())});
        ASSERT_EQ(r.exitCode, 0) << r.standardError.toStdString();
    }

    static Json state(const char *pointer = "")
    {
        const ProcessResult r = ctl({QStringLiteral("get"), QString::fromUtf8(pointer)});
        return Json::parse(r.standardOutput.toStdString());
    }

    // "owner:group mode" of the file at path as the stand-in stat prints it,
    // which follows the file wherever it was recorded.
    static std::string ownerAndMode(const QString &path)
    {
        const ProcessResult r = run(toolDir() + QStringLiteral("/stat"), {QStringLiteral("-f"), QStringLiteral("%Su:%Sg %Sp"), path});
        std::string text = r.standardOutput.toStdString();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    std::vector<Json> invocations() const
    {
        QFile file(m_state.filePath(QStringLiteral("invocations.jsonl")));
        std::vector<Json> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                lines.push_back(Json::parse(line.toStdString()));
        return lines;
    }

    static std::string out(const ProcessResult &r) { return r.standardOutput.toStdString(); }
    static std::string err(const ProcessResult &r) { return r.standardError.toStdString(); }

    // The scutil --proxy line for key, or "" when it is not printed.
    static std::string scutilValue(const std::string &text, const std::string &key)
    {
        const std::string marker = "  " + key + " : ";
        const size_t at = text.find(marker);
        if (at == std::string::npos)
            return {};
        return text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    }

    QTemporaryDir m_state;
};

// A network service record as the state holds it.
inline Json serviceRecord(const std::string &name, const std::string &device, bool enabled = true)
{
    const Json proxy = {{"server", ""}, {"port", 0}, {"enabled", false}, {"auth", false}};
    return {{"name", name},         {"enabled", enabled},
            {"hardwarePort", name}, {"device", device},
            {"web", proxy},         {"secure", proxy},
            {"socks", proxy},       {"autoProxy", {{"url", ""}, {"enabled", false}}},
            {"autoDiscovery", false}, {"bypass", Json::array()},
            {"dns", Json::array()}};
}

} // namespace bw::test
