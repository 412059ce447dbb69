/*
 * Builds the document the core will run: getProfile has the core read the stored profile, reshapes
 * the reply, then applies the override script or added rules, the user's rules, the injections and
 * the settings, and hands the result to a background job for the final merge. The way a read fails
 * steers the control flow. Some failures lead to one more read through a freshly prepared source,
 * others end the call, and a time-out of a vault read also turns vault reads off. A shared
 * stillCurrent check is asked before each read, so an apply that went stale gives up.
 */
#include "config/get_profile.h"

#include "config/config_injections.h"
#include "config/controller_secret.h"
#include "config/override_script.h"
#include "config/rule_sources.h"
#include "config/user_agent.h"
#include "core/core_client.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "models/state/shared_helpers.h"
#include "models/values/enum_support.h"
#include "rules/parsed_rule.h"
#include "storage/db/profile_id.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/prepare_for_core_read.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/stored_profile_reads.h"

#include <chrono>
#include <memory>

namespace bw {

namespace {

constexpr auto kCoreReadLimit = std::chrono::milliseconds(CoreClient::kGetConfigTimeoutMs);

using StillCurrent = std::function<bool()>;

// Only a read from the vault can be answered with a vault envelope; for a
// plaintext read the same reply is an error like any other, or the caller
// would take it for a vault failure and read the plaintext again.
QCoro::Task<Json> readCoreReply(CoreClient &client, QString request, InvokeOptions options,
                                std::function<void(std::optional<CoreCallMiss>)> onNoReply, bool fromVault)
{
    // An empty reply carries no reason, so the client's onMiss callback leaves it in this shared
    // cell, which the callback and this coroutine both hold.
    auto miss = std::make_shared<std::optional<CoreCallMiss>>();
    options.onMiss = [miss](CoreCallMiss why) { *miss = why; };
    std::optional<Result<Json>> reply = co_await client.getConfig(std::move(request), std::move(options));
    // onNoReply has to throw: the code after it dereferences reply.
    if (!reply)
        onNoReply(*miss);
    if (!reply->isSuccess()) {
        if (fromVault)
            if (std::optional<VaultEnvelopeException> envelope = parseVaultEnvelopeError(reply->message))
                throw *envelope;
        throw CoreConfigReadException(reply->message);
    }
    // A 50,000-line document is tens of megabytes of nodes: moved, not
    // copied, as this runs on the UI thread.
    co_return documentFromCoreReply(std::move(reply->data).value_or(Json()));
}

// Sorts a missing reply into three exceptions, because getProfile treats them differently: a call
// known not to be written, a request that went out but got no answer, and a core that was not
// ready before any byte was sent.
QCoro::Task<Json> getConfigFromVault(CoreClient &client, SealedCoreRead sealed, StillCurrent stillCurrent)
{
    // Shared, because onSend sets it through one lambda and the no-reply handler reads it through
    // another.
    auto sent = std::make_shared<bool>(false);
    InvokeOptions options;
    options.expectedConnectionToken = CoreConnectionToken{quint64(sealed.connectionGeneration)};
    options.stillOwner = stillCurrent;
    options.onSend = [sent] { *sent = true; };
    const QString vault = describeVault(sealed.descriptor);
    co_return co_await readCoreReply(client, fromStd(vaultDescriptorToJson(sealed.descriptor).dump()),
                                     std::move(options), [sent, vault](std::optional<CoreCallMiss> why) {
                                         if (why == CoreCallMiss::notWritten)
                                             throw CoreCallNotSentException(QStringLiteral("getConfigFromVault ") +
                                                                            vault);
                                         if (*sent)
                                             throw TimeoutError(QStringLiteral("getConfigFromVault IPC null/timeout — "
                                                                               "likely core hung or socket race: ") +
                                                                    vault,
                                                                kCoreReadLimit);
                                         throw VaultPreflightNotReadyException(
                                             QStringLiteral("getConfigFromVault core-ready gate timed out — "
                                                            "零字节已发送、核侧无在跑的读: ") +
                                                 vault,
                                             kCoreReadLimit);
                                     },
                                     true);
}

QCoro::Task<Json> getConfigAtPath(CoreClient &client, QString path, StillCurrent stillCurrent)
{
    InvokeOptions options;
    options.stillOwner = std::move(stillCurrent);
    co_return co_await readCoreReply(client, path, std::move(options), [path](std::optional<CoreCallMiss> why) {
        throwCoreCallMiss(why, QStringLiteral("getConfig ") + path,
                          TimeoutError(QStringLiteral("getConfig IPC null/timeout — likely core hung or socket race: ") +
                                           path,
                                       kCoreReadLimit));
    }, false);
}

// A sealed source wins, then a plaintext path, then the profile's legacy file; with no source and
// profile 7 the core is given profileYamlPath(7).
QCoro::Task<Json> readProfileConfig(CoreClient &client, std::optional<CoreReadSource> held, qint64 profileId,
                                    StillCurrent stillCurrent)
{
    if (held && held->sealed())
        co_return co_await getConfigFromVault(client, *held->sealed(), std::move(stillCurrent));
    const QString path = held && held->plaintext() ? held->plaintext()->path : profileYamlPath(profileId);
    co_return co_await getConfigAtPath(client, path, std::move(stillCurrent));
}

// Empty when the source is of neither kind, which getProfile takes as nothing to delete.
QString heldFile(const CoreReadSource &source)
{
    if (const SealedCoreRead *sealed = source.sealed())
        return sealed->handoffPath;
    return source.plaintext() ? source.plaintext()->path : QString();
}

// Runs beside the rest of the call; a failure only costs a log line, the
// end-of-apply clean-up removes what is left.
QCoro::Task<void> releaseEarly(QString path, QString failureLine)
{
    try {
        co_await deleteTransientPlaintext(path);
    } catch (...) {
        appLog(failureLine + exceptionText(std::current_exception()));
    }
}

// The core's TUN on this platform always routes automatically and takes no
// route list of its own; the route mode does not change that.
ClashConfig withRealTun(ClashConfig config)
{
    config.tun.autoRoute = true;
    config.tun.routeAddress.clear();
    return config;
}

// Puts the user's lines ahead of the rules already in addedRules. Each early return leaves that
// list as it was.
QCoro::Task<void> addUserRules(const Json &document, QList<Rule> &addedRules)
{
    UserRuleLines *source = installedUserRuleLines().current();
    if (!source)
        co_return;
    try {
        co_await source->ensureLoaded();
        const auto rules = document.find("rules");
        const bool matchTarget = rules != document.end() && hasMatchRuleTarget(*rules);
        const auto lines = source->lines(matchTarget);
        if (!lines || lines->isEmpty())
            co_return;
        // Collected apart, so the lines go in all together or not at all: if no id is left for the
        // third of three, the first two are dropped as well.
        QList<Rule> wrapped;
        for (const QString &line : *lines) {
            const auto id = nextProfileId();
            if (!id)
                co_return;
            wrapped.append(Rule{*id, line, std::nullopt});
        }
        addedRules = wrapped + addedRules;
    } catch (...) {
        // The user's rules are an addition; without them the profile still runs.
    }
}

// Changes the settings rather than the document, since the final merge replaces the document's DNS
// section with them in the cases where getProfile calls this.
void mergeInternalDns(ClashConfig &config, const InternalNetworkInjection &injection)
{
    config.dns.fakeIpFilter = addInternalFakeIpFilterToDns(config.dns.fakeIpFilter, injection);
    if (injection.useSystemDns)
        config.dns.nameserverPolicy = addInternalNameserverPolicyToDns(config.dns.nameserverPolicy, injection);
}

// Only a boolean true counts as on; a missing section, a missing key, the text "true" or the
// number 1 is off. writeDns in the final merge applies the same test, and the two must agree, or
// the internal entries would land in settings that are not used.
bool documentDnsOn(const Json &document)
{
    const auto dns = document.find("dns");
    if (dns == document.end() || !dns->is_object())
        return false;
    const auto enable = dns->find("enable");
    return enable != dns->end() && *enable == true;
}

} // namespace

Json documentFromCoreReply(Json data)
{
    if (!data.is_object())
        throw CoreConfigReadException(QStringLiteral("getConfig: the core's reply is not a map: ") +
                                      fromStd(data.dump()).left(200));
    // The keys of a document stand in a vector whose entries (a const key
    // beside the value) are copied, not moved, when it grows: one key more at
    // full capacity copies every proxy and rule of it, on the UI thread. The
    // document is rebuilt here with its values moved and room for the keys
    // the apply adds after it, so none of those insertions grows it.
    constexpr std::size_t kRoomForAddedKeys = 16;
    Json::object_t &from = data.get_ref<Json::object_t &>();
    Json document = Json::object();
    Json::object_t &to = document.get_ref<Json::object_t &>();
    // A reply with 12 keys gets room for at least 28.
    to.reserve(from.size() + kRoomForAddedKeys);
    // Stays null when the reply has no "rule"; the final merge reads a null "rules" as an empty
    // list.
    Json rules;
    for (auto &[key, value] : from) {
        if (key == "rule")
            rules = std::move(value);
        else
            to.emplace_back(key, std::move(value));
    }
    // An own "rules" key keeps its place and takes the core's "rule" value.
    document["rules"] = std::move(rules);
    return document;
}

QCoro::Task<Json> getProfile(CoreClient &client, ProviderContainer &container, GetProfileRequest request)
{
    const SetupState &setup = request.setupState;
    // With no profile selected there is nothing to read, and the answer is an empty map rather
    // than an error.
    if (!setup.profileId)
        co_return Json::object();
    const qint64 profileId = *setup.profileId;

    const QString defaultUA = defaultUserAgent();
    const NetworkProps network = container.read(networkSettingProvider);
    const bool overrideDns = container.read(overrideDnsProvider);
    const std::optional<qint64> authGeneration = request.authGeneration;
    const auto stageCheck = request.stageCheck;
    // Captures copies, so it can be handed on to the calls below. A stale sign-in generation
    // settles the answer before stageCheck is asked.
    const StillCurrent stillCurrent = [authGeneration, stageCheck] {
        if (authGeneration && !startupNeighbours().authGenerationCurrent(*authGeneration))
            return false;
        if (stageCheck)
            return stageCheck().value_or(true);
        return true;
    };
    const bool vaultRead = request.descriptor && request.descriptor->isSealed();
    std::optional<CoreReadSource> held = request.descriptor;

    if (!stillCurrent())
        throw HandoffOwnerLostException(QStringLiteral("getProfile.beforeRead"));

    Json document;
    // Set by the handlers below instead of reading again on the spot, because C++ forbids co_await
    // inside a catch block.
    std::optional<QString> fallbackLabel;
    try {
        document = co_await readProfileConfig(client, held, profileId, stillCurrent);
    } catch (const VaultEnvelopeException &error) {
        // This kind goes straight to the caller, without a second read.
        if (error.kind == VaultEnvelopeFailure::empty)
            throw;
        const QString kind = toQString(memberName(error.kind));
        appLog(QStringLiteral("[vault] envelope failure ") + kind + QStringLiteral(" —— 同次回退明文腿(不熔断): ") +
                   error.message,
               LogLevel::warning);
        fallbackLabel = QStringLiteral("envelope-") + kind;
    } catch (const HandoffNotSentException &error) {
        appLog(QStringLiteral("[vault] pre-send gate vetoed (") + error.toString() +
               QStringLiteral(") —— 同次回退明文腿(不熔断)"));
        fallbackLabel = QStringLiteral("gate-token");
    } catch (const VaultPreflightNotReadyException &) {
        // Listed ahead of the general handler so that a core that was merely not ready does not
        // switch vault reads off.
        throw;
    } catch (const std::exception &error) {
        // Only a time-out of a vault read turns vault reads off; one on a plaintext read says
        // nothing about the vault.
        if (vaultRead && isTimeoutFailure(error))
            handoffStore().disableVaultReads();
        throw;
    }

    if (fallbackLabel) {
        // The old payload will not be read again, so it is deleted before a new source is
        // prepared; a failure here does not stop the second read.
        if (held && held->sealed()) {
            try {
                co_await deleteTransientPlaintext(held->sealed()->handoffPath);
            } catch (...) {
                appLog(QStringLiteral("[vault] 陈旧载荷退役失败(sweep 兜底): ") +
                       exceptionText(std::current_exception()));
            }
        }
        // The failed read and the deletion both took time in which the apply may have gone stale.
        if (!stillCurrent())
            throw HandoffOwnerLostException(QStringLiteral("getProfile.") + *fallbackLabel);
        held = co_await prepareForCoreRead(profileId,
                                           authGeneration.value_or(startupNeighbours().currentAuthGeneration()),
                                           stillCurrent, false);
        // Outside the try block, so a second failure goes to the caller and there is no third
        // read.
        document = co_await readProfileConfig(client, held, profileId, stillCurrent);
    }

    // The document is in memory by now, so the file can go at once. The task is not awaited: a
    // QCoro task starts when called and runs on without its handle. Without a held source the
    // legacy file was read, and that one is left alone.
    if (held) {
        const QString file = heldFile(*held);
        if (!file.isEmpty())
            releaseEarly(file, QStringLiteral("[apply] 临时明文提前释放失败(finally 兜底): "));
    }

    QList<Rule> addedRules;
    std::optional<QString> scriptText;
    // The script and the profile's added rules exclude each other; the user's own rules are added
    // in both cases.
    if (setup.overwriteType == OverwriteType::script)
        scriptText = co_await readScriptContent(setup.script);
    else
        addedRules.append(setup.addedRules);

    ClashConfig realPatchConfig = withRealTun(request.patchConfig);

    // An empty script is skipped, as the appended call to main would fail with no such function
    // defined.
    if (scriptText && !scriptText->isEmpty()) {
        Expected<Json, QString> scripted = runOverrideScript(*scriptText, std::move(document));
        if (!scripted)
            throw OverrideScriptException(scripted.error());
        document = std::move(*scripted);
    }

    co_await addUserRules(document, addedRules);

    injectSniffer(document);
    try {
        injectTunBypassRoutes(document);
    } catch (...) {
        appLog(QStringLiteral("[controller] tun-bypass injector errored, fail-open: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    const InternalNetworkInjection injection = co_await injectInternalNetwork(document, addedRules);
    // With the override off and the profile's DNS on, writeDns keeps the profile's section and
    // these settings would go unused.
    if (!injection.isEmpty() && (overrideDns || !documentDnsOn(document)))
        mergeInternalDns(realPatchConfig, injection);

    // The core's control API is always guarded. The secret goes in among the
    // profile's own keys, so the settings keys and "rules" keep their places.
    controllerSecret().applyTo(document);

    MakeRealProfileState state;
    state.profilesPath = profilesDirPath();
    state.profileId = profileId;
    // Moved to spare another copy of a large tree; document must not be read after this.
    state.rawConfig = std::move(document);
    state.realPatchConfig = std::move(realPatchConfig);
    state.overrideDns = overrideDns;
    state.appendSystemDns = network.appendSystemDns;
    state.addedRules = std::move(addedRules);
    state.defaultUA = defaultUA;
    co_return co_await makeRealProfileInBackground(std::move(state));
}

} // namespace bw
