#include "platform/libsecret_credential_store.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace bw;
using namespace std::chrono_literals;

namespace {

// A D-Bus daemon of the test's own, with no services to activate, listening
// on a socket in a temporary directory.
class PrivateBus
{
public:
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return false;
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        m_address = "unix:path=" + QFile::encodeName(socket);
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>"
                     + m_address
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        m_daemon.start(program, {"--config-file=" + config.fileName(), QStringLiteral("--nofork"),
                                 QStringLiteral("--nopidfile")});
        return m_daemon.waitForStarted() && test::waitUntil([&] { return QFileInfo::exists(socket); });
    }

    ~PrivateBus()
    {
        // GLib ends the process when its shared session connection closes;
        // this bus goes away before the process does.
        if (GDBusConnection *shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_object_unref(shared);
        }
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QByteArray address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};

// Owns the secret service's name on the bus and swallows every call to it,
// as a service stuck on a prompt or a dead lock would.
class SilentSecretService
{
public:
    explicit SilentSecretService(const QByteArray &address)
    {
        GError *error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(
            address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(m_connection, &swallowCalls, nullptr, nullptr);
        GVariant *reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        m_owned = result == 1;
    }

    ~SilentSecretService()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }

    bool owned() const { return m_owned; }

private:
    static GDBusMessage *swallowCalls(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer)
    {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection *m_connection = nullptr;
    bool m_owned = false;
};

} // namespace

TEST(LibsecretCredentialStore, AServiceThatNeverAnswersCostsTheLimitOnce)
{
    PrivateBus bus;
    if (!bus.start())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());

    {
        // A bus without a secret service says so at once: well before the
        // long limits, which a loaded machine never comes near.
        LibsecretCredentialStore store(10s, 10s);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(store.isAvailable());
        EXPECT_FALSE(store.save("svc", "acct", "secret"));
        EXPECT_LT(timer.elapsed(), 5000);
    }

    SilentSecretService silent(bus.address());
    ASSERT_TRUE(silent.owned());

    // A read waits for its own limit, no longer.
    LibsecretCredentialStore reader(500ms, 500ms);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(reader.read("svc", "acct"), std::nullopt);
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_LT(timer.elapsed(), 8000);

    // A probe that hangs costs its limit once; after it the store is
    // unavailable without asking again.
    LibsecretCredentialStore store(500ms, 500ms);
    timer.restart();
    EXPECT_FALSE(store.isAvailable());
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_LT(timer.elapsed(), 8000);
    timer.restart();
    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(store.read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(store.save("svc", "acct", "secret"));
    EXPECT_FALSE(store.remove("svc", "acct"));
    // Asking again would cost the limit once more.
    EXPECT_LT(timer.elapsed(), 450);
}
