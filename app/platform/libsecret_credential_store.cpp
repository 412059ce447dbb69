#include "platform/libsecret_credential_store.h"

#include "platform/secret_bytes.h"

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QtDebug>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace bw {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {"org.brindlewave.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void logError(const char *what, GError *error)
{
    // The message names the D-Bus failure only; secrets and accounts stay out of the log.
    qWarning("[credentials] %s failed: %s", what, error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
}

void logNoAnswer(const char *what, std::chrono::milliseconds limit)
{
    qWarning("[credentials] %s got no answer within %lld ms", what, static_cast<long long>(limit.count()));
}

template <typename R>
struct Call
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    R result{};
};

// libsecret has no time-out of its own and its sync calls can wait on D-Bus
// activation or a prompt indefinitely, so each call runs on its own thread
// and is cancelled when the caller stops waiting. The thread owns what it
// touches, so it may outlive the caller.
template <typename R>
std::optional<R> runBounded(std::chrono::milliseconds limit, std::function<R(GCancellable *)> work)
{
    auto call = std::make_shared<Call<R>>();
    GCancellable *cancellable = g_cancellable_new();
    g_object_ref(cancellable);
    try {
        std::thread([call, cancellable, work = std::move(work)] {
            R result = work(cancellable);
            {
                std::lock_guard lock(call->mutex);
                call->result = std::move(result);
                call->finished = true;
            }
            call->done.notify_all();
            g_object_unref(cancellable);
        }).detach();
    } catch (const std::system_error &e) {
        // No thread to run the call on: report it as unanswered.
        qWarning("[credentials] cannot start a worker thread: %s", e.what());
        g_object_unref(cancellable);
        g_object_unref(cancellable);
        return std::nullopt;
    }

    std::unique_lock lock(call->mutex);
    const bool finished = call->done.wait_for(lock, limit, [&] { return call->finished; });
    if (!finished) {
        lock.unlock();
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        return std::nullopt;
    }
    g_object_unref(cancellable);
    return std::move(call->result);
}

} // namespace

struct LibsecretCredentialStore::State
{
    std::atomic<bool> hung = false;
};

LibsecretCredentialStore::LibsecretCredentialStore(std::chrono::milliseconds probeLimit,
                                                   std::chrono::milliseconds callLimit)
    : m_probeLimit(probeLimit), m_callLimit(callLimit), m_state(std::make_shared<State>())
{
}

LibsecretCredentialStore::~LibsecretCredentialStore() = default;

bool LibsecretCredentialStore::isAvailable() const
{
    if (m_state->hung)
        return false;
    const auto answered = runBounded<bool>(m_probeLimit, [](GCancellable *cancellable) {
        GError *error = nullptr;
        // Opening a session is a real round trip to the service, unlike
        // merely making a proxy for its name.
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
        if (!service) {
            // No bus or no service is the normal case on many machines.
            if (error)
                g_error_free(error);
            return false;
        }
        g_object_unref(service);
        return true;
    });
    if (!answered) {
        qWarning("[credentials] the secret service did not answer within %lld ms; not asking again this run",
                 static_cast<long long>(m_probeLimit.count()));
        m_state->hung = true;
        return false;
    }
    return *answered;
}

std::optional<QString> LibsecretCredentialStore::read(const QString &service, const QString &account) const
{
    if (m_state->hung)
        return std::nullopt;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    auto found = runBounded<std::optional<QString>>(m_callLimit, [s, a](GCancellable *cancellable) {
        GError *error = nullptr;
        gchar *secret = secret_password_lookup_sync(schema(), cancellable, &error, "service", s.constData(),
                                                    "account", a.constData(), nullptr);
        if (error) {
            // A value that came with an error is wiped all the same.
            if (secret)
                secret_password_free(secret);
            logError("lookup", error);
            return std::optional<QString>();
        }
        if (!secret)
            return std::optional<QString>();
        std::optional<QString> out = QString::fromUtf8(secret);
        secret_password_free(secret); // clears the memory before freeing it
        return out;
    });
    if (!found) {
        logNoAnswer("lookup", m_callLimit);
        return std::nullopt;
    }
    return *found;
}

bool LibsecretCredentialStore::save(const QString &service, const QString &account, const QString &secret)
{
    if (m_state->hung)
        return false;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const QByteArray label = QStringLiteral("Brindlewave: %1 (%2)").arg(service, account).toUtf8();
    // Held where it is zeroed when the last holder (this call or its worker,
    // whichever ends later) lets go; a NUL ends it for libsecret.
    QByteArray utf8 = secret.toUtf8();
    auto value = std::make_shared<SecretBytes>(utf8.size() + 1);
    std::memcpy(value->data(), utf8.constData(), std::size_t(utf8.size()));
    zeroBytes(utf8);
    const auto stored = runBounded<bool>(m_callLimit, [s, a, label, value](GCancellable *cancellable) {
        GError *error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       value->constData(), cancellable, &error, "service",
                                                       s.constData(), "account", a.constData(), nullptr);
        if (!ok) {
            logError("store", error);
            return false;
        }
        return true;
    });
    if (!stored) {
        logNoAnswer("store", m_callLimit);
        return false;
    }
    return *stored;
}

bool LibsecretCredentialStore::remove(const QString &service, const QString &account)
{
    if (m_state->hung)
        return false;
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    const auto cleared = runBounded<bool>(m_callLimit, [s, a](GCancellable *cancellable) {
        GError *error = nullptr;
        // FALSE without an error means there was nothing to remove.
        secret_password_clear_sync(schema(), cancellable, &error, "service", s.constData(), "account",
                                   a.constData(), nullptr);
        if (error) {
            logError("clear", error);
            return false;
        }
        return true;
    });
    if (!cleared) {
        logNoAnswer("clear", m_callLimit);
        return false;
    }
    return *cleared;
}

} // namespace bw
