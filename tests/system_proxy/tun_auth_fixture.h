/*
 * Prepares the state that authorisation tests start from and takes it down again. SetUp writes a
 * small core file, sets the expected identity to match it and installs the answer to the location
 * probe. The scoped overrides point global slots at members of the fixture, so a test can change a
 * member such as identity later and the slot leads to the new value.
 */
#pragma once

// The machine the TUN authorisation runs on, against the macOS tool
// stand-ins: a bundled core file with its expected identity, a host that
// says the bundle sits where it should, a system prompt that authorises,
// and the log lines and notices caught.

#include "core/core_executable.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "platform/host_messenger.h"
#include "platform/state/provider_container.h"
#include "standins/test_macos_fixture.h"
#include "support/fake_messenger.h"
#include "support/memory_preferences.h"
#include "system_proxy/tun_authorization.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <optional>

namespace bw::test {

class TunAuthFixture : public MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        corePath = statePath(QStringLiteral("bundle/BrindlewaveCore"));
        ASSERT_TRUE(QDir().mkpath(statePath(QStringLiteral("bundle"))));
        writeCore("core build 1");
        // 12 is the byte length of "core build 1". A test that writes other bytes must change the
        // identity too if the file is still to match.
        identity = CoreIdentity{12, sha256Of("core build 1")};
        qputenv(kCorePathEnvironmentVariable, QFile::encodeName(corePath));
        InstallLocationProber::instance().reset();
        installGate().setBadLocation(std::nullopt);
        answerProbe({{QStringLiteral("bundleResolves"), true}});
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        set("/osascript/mode", "authorize");
        // Notices show (and are logged) only with a navigator.
        globalState().setNavigator(&navigator);
    }
    void TearDown() override
    {
        // The navigator and the captured log sink belong to this object; left installed, they
        // would outlive it and point at a destroyed fixture.
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
        qunsetenv(kCorePathEnvironmentVariable);
        InstallLocationProber::instance().reset();
        installGate().setBadLocation(std::nullopt);
        MacosToolsTest::TearDown();
    }
    void writeCore(const QByteArray &bytes)
    {
        // Removing first creates a new file, so an owner or mode given to the old one does not
        // carry over.
        QFile::remove(corePath);
        QFile f(corePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readCore() const
    {
        QFile f(corePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString sha256Of(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    void answerProbe(QVariantMap reply)
    {
        // The handler holds its own copy of the reply, so the caller's map need not live on.
        messenger.setHandler(QStringLiteral("macos_install_location"),
                             [reply](const QString &, const QVariant &, MethodReplySink sink) {
                                 sink(MethodReply::success(reply));
                             });
    }

    QString corePath;
    std::optional<CoreIdentity> identity;
    // Each override is declared after the object it points to. Members are destroyed in reverse,
    // so the slot is restored while that object still exists.
    const ScopedOverride<std::optional<CoreIdentity> *> useIdentity{installedExpectedCoreIdentity(), &identity};
    const ScopedOverride<qint64> promptLimit{authorizePromptLimitOverride(), 1500};
    FakeMessenger messenger;
    const ScopedOverride<MethodMessenger *> useMessenger{installedHostMessenger(), &messenger};
    MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer container;
    QObject navigator;
    QStringList lines;
};

} // namespace bw::test
