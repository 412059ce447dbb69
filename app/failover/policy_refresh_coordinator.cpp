/*
 * Fetches the failover policy, stores it and hands it to an installer. An announced revision
 * passes through receiveRevision and refreshPolicySingleFlight to fetchFailoverPolicy, which
 * writes the preference records first and only then moves the revision in memory and installs the
 * document. At boot startPolicyRefresh installs the stored snapshot, if it is usable, and
 * schedules a fetch. Sign-out raises m_epoch; a fetch compares it with the value it started from
 * after waiting, to learn that its session has ended.
 */
#include "failover/policy_refresh_coordinator.h"

#include "api/api_client.h"
#include "failover/prefs_write_seam.h"
#include "failover/region_failover_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "storage/files/storage_error.h"

#include <limits>

namespace bw {

namespace {

const QString kRefreshTag = QStringLiteral("[PolicyRefreshCoordinator] ");

QString keyOf(const char *key) { return QString::fromLatin1(key); }

QString dumpText(const Json &json) { return fromStd(json.dump()); }

// Without an installed manager the document is applied nowhere; only the placeholder is marked.
void installIntoManager(const FailoverPolicyDocument &document)
{
    if (RegionFailoverManager *manager = installedRegionFailoverManager().current())
        manager->applyPolicyDocument(document);
    else
        placeholderReached(QStringLiteral("failover.manager"));
}

// Cuts a revision to the range of int, so 3000000000 becomes 2147483647. The target is only logged
// by the fetch, so the cut does not change which document is loaded.
int clampedTarget(qint64 revision)
{
    return int(std::clamp<qint64>(revision, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

PolicyRefreshCoordinator::PolicyRefreshCoordinator(ApiClient *client, Install install)
    : m_client(client), m_install(std::move(install))
{
}

// An installer given to the constructor replaces the manager entirely; the document never goes to
// both.
void PolicyRefreshCoordinator::install(const FailoverPolicyDocument &document)
{
    if (m_install)
        m_install(document);
    else
        installIntoManager(document);
}

// Counted on the monotonic clock, so a change of the system time cannot stretch or shorten the
// wait. Set at 10000, it refuses fetches up to 69999 and lets one through at 70000.
void PolicyRefreshCoordinator::coolDown() { m_cooldownUntilMs = clock().monotonicMs() + kPolicyFetchCooldownMs; }

// A QCoro task starts at once and runs on after its handle is destroyed, so dropping the local
// here does not cancel the work.
void PolicyRefreshCoordinator::onRevisionReceived(qint64 revision) { QCoro::Task<> running = receiveRevision(revision); }

QCoro::Task<> PolicyRefreshCoordinator::receiveRevision(qint64 revision)
{
    // Keeps the coordinator alive for as long as the fetch runs.
    const std::shared_ptr<PolicyRefreshCoordinator> self = weak_from_this().lock();
    try {
        // The first announcement after a start or a reset compares against the stored revision; if
        // there is none either, whatever is announced leads to a fetch.
        if (!m_revision)
            m_revision = preferences().getInt(keyOf(kFailoverPolicyRevisionKey));
        // With revision 7 known, an announced 6 or 7 does nothing and 8 fetches. The known
        // revision moves only when a fetch has succeeded, so after a failure the same announcement
        // can try again.
        if (!m_revision || *m_revision < revision)
            co_await refreshPolicySingleFlight(clampedTarget(revision));
    } catch (...) {
        appLog(kRefreshTag + QStringLiteral("onRevisionReceived failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

// The caller that starts the fetch gets its exception; callers that join it return normally
// however it ends.
QCoro::Task<> PolicyRefreshCoordinator::refreshPolicySingleFlight(int targetRevision)
{
    if (m_inFlight && m_completion) {
        // Waits on a copy, because the member is reset by the fetch's end or by a sign-out while
        // this caller is suspended.
        const OneShot<bool> running = *m_completion;
        co_await running;
        co_return;
    }
    // A caller turned away by the cool-down returns without an error and cannot tell that nothing
    // was fetched.
    if (m_cooldownUntilMs && clock().monotonicMs() < *m_cooldownUntilMs)
        co_return;
    // Nothing is awaited between the check above and this line, so a second caller on the same
    // event loop cannot slip in and start another fetch.
    m_inFlight = true;
    OneShot<bool> mine;
    m_completion = mine;
    std::exception_ptr failure;
    try {
        co_await fetchFailoverPolicy(targetRevision);
    } catch (...) {
        // Held back until the flag is cleared and the waiters are released; rethrown here, it
        // would leave later callers joining a fetch that has ended.
        failure = std::current_exception();
    }
    // A sign-out during the fetch has already released the waiters and
    // cleared the flag; a fetch started after it must not be touched.
    if (m_completion && m_completion->sameAs(mine)) {
        m_inFlight = false;
        m_completion.reset();
    }
    // Comes after the flag is cleared, so a waiter that asks again starts a new fetch instead of
    // joining this one.
    mine.complete(true);
    if (failure)
        std::rethrow_exception(failure);
}

// Saves one number and turns a refused save into an exception, with a text such as
// "saveFailoverPolicyRevision(12) failed: prefs flush returned false".
QCoro::Task<> PolicyRefreshCoordinator::writeIntOrThrow(const char *key, qint64 value, const char *what)
{
    const QString name = keyOf(key);
    const bool kept = co_await runFailoverPrefsWrite([name, value] { return preferences().setInt(name, value); });
    if (!kept)
        throw StorageError(StorageError::Kind::state, QStringLiteral("%1(%2) failed: prefs flush returned false")
                                                          .arg(QString::fromLatin1(what))
                                                          .arg(value));
}

QCoro::Task<> PolicyRefreshCoordinator::fetchFailoverPolicy(int targetRevision)
{
    const qint64 epoch = m_epoch;
    ApiClient &client = m_client ? *m_client : apiClient();
    const ApiEnvelope<Json> reply = co_await client.getJson(QString::fromLatin1(kFailoverPolicyPath));
    // A reply that arrives after a sign-out is dropped before it can store anything or start a
    // cool-down for the next session.
    if (epoch != m_epoch)
        co_return;
    // Data that is no object counts as missing: read as a document it would
    // be the built-in one, and one malformed reply would switch failover off
    // and be stored as the fresh snapshot.
    if (reply.code != 0 || !reply.data || !reply.data->is_object()) {
        coolDown();
        appLog(kRefreshTag + QStringLiteral("fetch failed code=%1 msg=%2; cooling down 60s").arg(reply.code).arg(reply.message),
               LogLevel::warning);
        co_return;
    }
    const auto parsed = parseFailoverPolicyDocument(*reply.data, m_buildCode, m_userId);
    if (!parsed.hasValue()) {
        const FailoverPolicyParseError &error = parsed.error();
        // An incompatible schema leaves the stored records and the installed document as they are
        // and only delays the next attempt.
        if (const auto *schema = std::get_if<SchemaIncompatibleException>(&error)) {
            coolDown();
            appLog(kRefreshTag + schema->toString() + QStringLiteral("; keeping old snapshot, user must upgrade client"),
                   LogLevel::warning);
        } else if (const auto *scope = std::get_if<ScopeMismatchException>(&error)) {
            appLog(kRefreshTag + scope->toString() + QStringLiteral("; clearing account-level cache"), LogLevel::warning);
            // A document for another scope means the stored records cannot be kept either. No
            // cool-down starts, so the next announcement may fetch at once.
            co_await clearFailoverPolicyCache();
            // Clearing suspends, so the session may have ended in the meantime.
            if (epoch == m_epoch)
                install(defaultFailoverPolicyDocument());
        } else {
            coolDown();
            appLog(kRefreshTag + QStringLiteral("parse failed: ") + failoverPolicyParseErrorText(error), LogLevel::warning);
        }
        co_return;
    }
    const FailoverPolicyDocument &document = *parsed;

    // The text comes from the parsed document, not from the raw reply.
    const QString snapshot = dumpText(failoverPolicyDocumentToJson(document));
    const QString snapshotKey = keyOf(kFailoverPolicySnapshotKey);
    // The snapshot only speeds up the next boot; losing it costs one fetch.
    co_await runFailoverPrefsWrite([snapshotKey, snapshot] { return preferences().setString(snapshotKey, snapshot); });
    // A failed save here throws out of the fetch: the records after it are not written, the
    // document is not installed and no cool-down starts.
    co_await writeIntOrThrow(kFailoverPolicyRevisionKey, document.policyRevision, "saveFailoverPolicyRevision");
    co_await writeIntOrThrow(kFailoverPolicyFetchedAtKey, document.fetchedAt.toMSecsSinceEpoch(),
                             "saveFailoverPolicyFetchedAt");
    const QString scopeKey = keyOf(kFailoverPolicyScopeKey);
    const QString scope = dumpText(failoverScopeToJson(document.scope));
    // Unlike the numbers around it, a scope that was not kept is only logged, and the document is
    // still installed.
    if (!co_await runFailoverPrefsWrite([scopeKey, scope] { return preferences().setString(scopeKey, scope); }))
        appLog(QStringLiteral("[secure-storage] saveFailoverPolicyScope persist failed: prefs flush returned false"),
               LogLevel::warning);
    co_await writeIntOrThrow(kFailoverSchemaVersionKey, document.schemaVersion, "saveFailoverSchemaVersion");
    co_await writeIntOrThrow(kFailoverMinSupportedBuildKey, document.minSupportedBuild,
                             "saveFailoverMinSupportedBuild");
    // The writes above suspend as well; after a sign-out during them the document is neither
    // remembered nor installed.
    if (epoch != m_epoch)
        co_return;

    m_revision = document.policyRevision;
    m_cooldownUntilMs.reset();
    install(document);
    appLog(kRefreshTag + QStringLiteral("policy revision %1 applied (target=%2, killSwitch=%3, globalPause=%4, lines=%5)")
                      .arg(document.policyRevision)
                      .arg(targetRevision)
                      .arg(document.killSwitch ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(document.globalPause ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(document.byLineId.size()));
}

QCoro::Task<> PolicyRefreshCoordinator::clearFailoverPolicyCache()
{
    struct Reset
    {
        // A record with a text is reset to that text, one without to the number, which stays 0.
        QString key;
        std::optional<QString> text;
        qint64 number = 0;
    };
    const QList<Reset> resets{{keyOf(kFailoverPolicySnapshotKey), QStringLiteral("{}")},
                              {keyOf(kFailoverPolicyRevisionKey), std::nullopt},
                              {keyOf(kFailoverPolicyFetchedAtKey), std::nullopt},
                              {keyOf(kFailoverPolicyScopeKey), QStringLiteral("{}")}};
    for (const Reset &reset : resets) {
        const bool kept = co_await runFailoverPrefsWrite([reset] {
            return reset.text ? preferences().setString(reset.key, *reset.text)
                              : preferences().setInt(reset.key, reset.number);
        });
        // The other resets still run: a record left behind is read as the
        // snapshot it is, never as a reason to keep a stale revision here.
        if (!kept)
            appLog(QStringLiteral("[secure-storage] clearFailoverPolicyCache persist failed (%1): prefs flush returned "
                                  "false")
                       .arg(reset.key),
                   LogLevel::warning);
    }
    // The next announcement reads the stored revision again; once that is 0, an announced 1 counts
    // as newer.
    m_revision.reset();
}

QCoro::Task<> PolicyRefreshCoordinator::startPolicyRefresh()
{
    // Throws unless a shared_ptr already owns the coordinator, so it must not be started on a
    // plain local object.
    const std::shared_ptr<PolicyRefreshCoordinator> self = shared_from_this();
    const std::optional<QString> text = co_await readFailoverPolicySnapshotText();
    if (!text || text->isEmpty()) {
        schedulePolicyRefreshSoon(self, QStringLiteral("cold_cache"));
        co_return;
    }
    const std::optional<FailoverPolicyDocument> document = loadFailoverPolicySnapshot(*text, m_buildCode);
    if (!document) {
        co_await clearFailoverPolicyCache();
        schedulePolicyRefreshSoon(self, QStringLiteral("cache_corrupted"));
        co_return;
    }
    // An id of 0 on either side skips the check. Current user 5 with a snapshot of user 7 clears
    // the cache; a snapshot with user 0 is restored.
    if (m_userId > 0 && document->scope.userId > 0 && document->scope.userId != m_userId) {
        appLog(kRefreshTag + QStringLiteral("Cached snapshot user_id=%1 != current=%2; clearing.")
                          .arg(document->scope.userId)
                          .arg(m_userId),
               LogLevel::warning);
        co_await clearFailoverPolicyCache();
        schedulePolicyRefreshSoon(self, QStringLiteral("scope_mismatch"));
        co_return;
    }
    // Loaded along with the snapshot, so an announcement of the same revision after boot does not
    // fetch it again.
    m_revision = preferences().getInt(keyOf(kFailoverPolicyRevisionKey));
    install(*document);
    schedulePolicyRefreshSoon(self, QStringLiteral("post_restore_refresh"));
}

void PolicyRefreshCoordinator::resetPolicyCoordinatorOnSignOut()
{
    // Raised before the waiters are released and the records cleared, so a suspended fetch finds
    // the change whenever it resumes.
    ++m_epoch;
    m_revision.reset();
    m_userId = 0;
    m_inFlight = false;
    if (m_completion)
        m_completion->complete(true);
    m_completion.reset();
    m_cooldownUntilMs.reset();
    // Starts now and goes on without its handle; the caller does not learn when the records are
    // reset.
    QCoro::Task<> clearing = clearFailoverPolicyCache();
}

std::shared_ptr<PolicyRefreshCoordinator> policyRefreshCoordinator()
{
    // Held by a shared_ptr because the coordinator takes shared and weak pointers to itself.
    static const std::shared_ptr<PolicyRefreshCoordinator> coordinator =
        std::make_shared<PolicyRefreshCoordinator>();
    return coordinator;
}

} // namespace bw
