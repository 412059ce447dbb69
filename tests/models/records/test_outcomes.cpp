/*
 * Holds the text forms of the outcome records and exceptions to exact literals, and checks which
 * of the records can be compared by value. One table pairs each object's toString with the
 * expected text, and a single loop compares them all. A second test follows that text through
 * throwing, catching and exception pointers, so that a handler knowing only a base type still gets
 * it. The last test covers equality, partly at run time and partly while compiling.
 */
#include "models/records/apply_outcomes.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/service_outcomes.h"
#include "models/records/vault_outcomes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;

namespace {

// Stands in for the authority that a startup lease asks about the present epoch and token. Its
// answers stay at 3 and 7, so whether a lease is current depends only on the numbers the lease was
// made with.
struct FixedAuthority final : StartupLeaseAuthority
{
    qint64 epoch = 3;
    qint64 token = 7;
    qint64 currentEpoch() const override { return epoch; }
    qint64 currentToken() const override { return token; }
};

// Holds finished strings rather than the objects, because the objects in the table have unrelated
// types. The toString calls therefore all run while the table is being built, before the first
// comparison.
struct TextCase
{
    const char *name;
    QString actual;
    QString expected;
};

} // namespace

// Any change to a text form, even in punctuation or spacing, must be matched here. Optional parts
// follow no single rule, so look at the record's own rows: a receipt prints a missing profile as
// null but leaves out a missing reason altogether.
TEST(OutcomeTextForms, MatchTheirLiterals)
{
    // The leases below take the address of this object, so it has to exist before the table and
    // outlive the calls made there. Token 7 matches it and gives current=true; token 8 gives false
    // with the same epoch.
    FixedAuthority coordinator;
    // The key is 44 characters long so that the text can be checked for the length, keyLen=44, in
    // place of the key. The sealed read source further down must give exactly this descriptor's
    // text, without its path.
    const VaultDescriptor vault{".handoff-abc.bin", QString(44, QLatin1Char('K'))};
    // Some rows test a computation as well as a format. Capability versions given as 2, 1 print in
    // ascending order. Adding two sweep reports sums the counts, 3 + 2 scanned giving 5, and
    // hitBudget is true once either side has it. A checksum is cut to its first eight characters,
    // while the short "abc" is kept whole, and both get the ellipsis. Durations print with hours
    // and six decimals, so three seconds read 0:00:03.000000. An idle owner shows no held time,
    // and an empty detail or a missing one adds nothing to the line.
    const QList<TextCase> cases{
        {"receipt superseded without reason",
         ConfigApplyReceipt{ConfigApplyOutcome::superseded, 42, 3, 9, std::nullopt}.toString(),
         "ConfigApplyReceipt(superseded, profile=42, authGen=3, seq=9)"},
        {"receipt with reason and no profile",
         ConfigApplyReceipt{ConfigApplyOutcome::indeterminate, std::nullopt, 1, 2, "transient-config-io-timeout"}
             .toString(),
         "ConfigApplyReceipt(indeterminate, profile=null, authGen=1, seq=2, reason=transient-config-io-timeout)"},
        {"startup fact without detail", StartupConfigFact{StartupConfigDisposition::applied, std::nullopt, 5}.toString(),
         "StartupConfigFact(applied, gen=5)"},
        {"startup fact with detail",
         StartupConfigFact{StartupConfigDisposition::skipped, "superseded-before-config-push", 6}.toString(),
         "StartupConfigFact(skipped, gen=6, superseded-before-config-push)"},
        {"recovery snapshot without reason", CoreRecoveryUiSnapshot{}.toString(),
         "CoreRecoveryUiSnapshot(CoreRecoveryUiState.idle)"},
        {"recovery snapshot with reason",
         CoreRecoveryUiSnapshot{CoreRecoveryUiState::failed, StartupFailureReason::retryFailed}.toString(),
         "CoreRecoveryUiSnapshot(CoreRecoveryUiState.failed, reason=StartupFailureReason.retryFailed)"},
        {"stale launch", StaleLaunch(4, 5).toString(), "StaleLaunch(gen=4 superseded by gen=5)"},
        {"critical setup failure",
         RestartCoreCriticalSetupFailure(std::make_exception_ptr(std::runtime_error("boom"))).toString(),
         "RestartCoreCriticalSetupFailure: boom"},
        {"hard timeout", RecoveryHardTimeout().toString(), "_RecoveryHardTimeout"},
        {"current lease", StartupAttemptLease(&coordinator, 3, 7).toString(),
         "StartupAttemptLease(epoch=3, token=7, current=true)"},
        {"stale lease", StartupAttemptLease(&coordinator, 3, 8).toString(),
         "StartupAttemptLease(epoch=3, token=8, current=false)"},
        {"init status without caps", CoreInitStatus{true, std::nullopt}.toString(),
         "CoreInitStatus(init: true, caps: null)"},
        {"init status with caps", CoreInitStatus{false, CoreCapabilityVersions{{2, 1}, {}}}.toString(),
         "CoreInitStatus(init: false, caps: CoreCapabilityVersions(handoff: {1, 2}, vault: {}))"},
        {"legacy lease", LegacyHelperLease().toString(), "LegacyHelperLease()"},
        {"failure notice", ApplyFailureNotice{ApplyNoticeVoice::speak, "稍后重试", true}.toString(),
         "ApplyFailureNotice(ApplyNoticeVoice.speak, retry=true, \"稍后重试\")"},
        {"routing", DesktopHandoffRouting{true, std::nullopt}.toString(),
         "DesktopHandoffRouting(probed: true, compat: null)"},
        {"handoff descriptor hides the key",
         HandoffDescriptor{1, ".handoff-a.bin", "gzip-aesgcm-v1", "SECRETKEY", "s1", 2}.toString(),
         "HandoffDescriptor(v=1 name=.handoff-a.bin format=gzip-aesgcm-v1 session=s1 gen=2)"},
        {"vault descriptor shows only the key length", vault.toString(),
         "vault(v=1 name=.handoff-abc.bin format=gzip-aesgcm-v1 keyLen=44)"},
        {"sealed read source", CoreReadSource(SealedCoreRead{"/d/.handoff-abc.bin", vault, 3}).toString(),
         vault.toString()},
        {"plaintext read source", CoreReadSource(PlaintextCoreRead{"/tmp/x.yaml"}).toString(), "/tmp/x.yaml"},
        {"owner lost", HandoffOwnerLostException("prepare.entry").toString(),
         "HandoffOwnerLostException(prepare.entry): 发送点发现账号归属已变更,本次请求未发送(零副作用)"},
        {"not sent", HandoffNotSentException("setupConfig").toString(),
         "HandoffNotSentException(setupConfig): 发送点连接代已与描述符捕获时不一致,本次请求未发送(零副作用)"},
        {"no usable source", HandoffNoUsableSourceException("staged-nothing", "/d/config.yaml").toString(),
         "HandoffNoUsableSourceException(staged-nothing): 本次 apply 无法安全地把配置交给内核 "
         "(fixed=/d/config.yaml);已中止以保住现役配置"},
        {"staging timeout", HandoffStagingTimeoutException("fixed-write-indeterminate", "/d/config.yaml").toString(),
         "HandoffStagingTimeoutException: 配置暂存超时(fixed-write-indeterminate;fixed=/d/config.yaml):底层写/"
         "删仍在串行尾上,本次不调用内核以保住现役配置"},
        {"envelope without message", VaultEnvelopeException(VaultEnvelopeFailure::decrypt, {}).toString(),
         "VaultEnvelopeException(decrypt): "},
        {"preflight", VaultPreflightNotReadyException("gate timed out", std::chrono::seconds(3)).toString(),
         "VaultPreflightNotReadyException: gate timed out"},
        {"validation unavailable", SecureProfileValidationUnavailableException(12).toString(),
         "SecureProfileValidationUnavailableException(profileId=12)"},
        {"write owner lost", ProfileWriteOwnerLostException("save.beforeWrite#12").toString(),
         "ProfileWriteOwnerLostException(save.beforeWrite#12)"},
        {"legacy busy", LegacyPlaintextIoBusyException("core-reader", 12, std::chrono::seconds(3)).toString(),
         "LegacyPlaintextIoBusyException: stable legacy plaintext I/O is temporarily owned by another operation "
         "(scope=core-reader, profileId=12, budget=0:00:03.000000)"},
        {"managed temp timeout", ManagedTempWriteTimeout("/t/clash_a.yaml", std::chrono::seconds(30)).toString(),
         "ManagedTempWriteTimeout: 受管临时明文写入超过预算(0:00:30.000000)—— 底层写仍在继续,已挂迟到清理: "
         "/t/clash_a.yaml"},
        {"sweep sum", (SweepReport{3, 1, 1, 0, false} + SweepReport{2, 0, 0, 1, true}).toString(),
         "scanned=5 deleted=1 tooYoung=1 failed=1 hitBudget=true"},
        {"owner idle", ProfileOwnerSnapshot{std::nullopt, 2, 0}.toString(), "owner=idle queued=2"},
        {"owner held", ProfileOwnerSnapshot{"save#1", 0, 40}.toString(), "owner=save#1 heldMs=40 queued=0"},
        {"schema", SchemaIncompatibleException(2, 1).toString(),
         "SchemaIncompatibleException(server=2, client supports up to 1)"},
        {"scope", ScopeMismatchException(5, 6).toString(), "ScopeMismatchException(snapshot.user_id=5, current=6)"},
        {"lane stopped", FailoverLaneStopped().toString(), "RegionFailoverManager stopped during changeProxy."},
        {"chain not configured", ProxyChainNotInjectableException("", false).toString(),
         "ProxyChainNotInjectableException: 还没有保存有效的出口节点配置。"},
        {"chain without udp", ProxyChainNotInjectableException("http", true).toString(),
         "ProxyChainNotInjectableException: 这个出口（http）不承载 UDP，且未授权兼容模式。请重新保存并选择「接受风险并"
         "保存」，或改用支持 UDP 的 SOCKS5 出口。"},
        {"probe without detail", PortProbeSample{ConnectEvidence::refused, BindEvidence::bindable, {}}.toString(),
         "connect=refused bind=bindable"},
        {"probe with detail", PortProbeSample{ConnectEvidence::timedOut, BindEvidence::failed, "EPERM"}.toString(),
         "connect=timedOut bind=failed detail=EPERM"},
        {"download short sha",
         DownloadSnapshot{1, 120, "1.2.0", "abc", "/d/u.dmg", 2048}.toString(),
         "DownloadSnapshot(v1.2.0+120, 2048 bytes, sha=abc…, path=/d/u.dmg)"},
        {"download long sha",
         DownloadSnapshot{1, 120, "1.2.0", "0123456789abcdef", "/d/u.dmg", 2048}.toString(),
         "DownloadSnapshot(v1.2.0+120, 2048 bytes, sha=01234567…, path=/d/u.dmg)"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every text that is off, each
    // with its case name. The conversion to std::string makes gtest print readable text on
    // failure.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual.toStdString(), c.expected.toStdString());
    }
}

TEST(OutcomeTextForms, ExceptionsCarryTheirTextThroughStdException)
{
    // The exception is thrown as its concrete type and caught as TransientConfigIoTimeout, so the
    // test also depends on that being a base class. If it were not, the exception would leave the
    // test and fail it.
    try {
        throw LegacyPlaintextIoBusyException("profile-writer", 9, std::chrono::seconds(3));
    } catch (const TransientConfigIoTimeout &e) {
        EXPECT_EQ(exceptionText(e), e.toString());
        // what() returns bytes in UTF-8, which matters because several of the messages contain
        // Chinese text.
        EXPECT_EQ(QString::fromUtf8(e.what()), e.toString());
    }
    // Code that holds just an exception pointer gets the same text as from the object itself, with
    // no need to know the type.
    EXPECT_EQ(exceptionText(std::make_exception_ptr(HandoffOwnerLostException("s"))),
              HandoffOwnerLostException("s").toString());
}

// The inequality checks change one field at a time, so each shows that its field takes part in the
// comparison. The static assertions are settled by the compiler: giving one of those records an
// equality operator stops this file from building.
TEST(OutcomeEquality, OnlyTheValueRecordsCompareByContent)
{
    const CoreRecoveryUiSnapshot failed{CoreRecoveryUiState::failed, StartupFailureReason::retryFailed};
    EXPECT_EQ(failed, (CoreRecoveryUiSnapshot{CoreRecoveryUiState::failed, StartupFailureReason::retryFailed}));
    EXPECT_NE(failed, (CoreRecoveryUiSnapshot{CoreRecoveryUiState::idle, StartupFailureReason::retryFailed}));
    // A default snapshot is idle with no reason, so only the reason differs here: unset is not
    // equal to any set value.
    EXPECT_NE(CoreRecoveryUiSnapshot{}, (CoreRecoveryUiSnapshot{CoreRecoveryUiState::idle,
                                                                StartupFailureReason::coreDisconnected}));
    // The other outcome records have no value equality at all.
    static_assert(!std::equality_comparable<ApplyFailureNotice>);
    static_assert(!std::equality_comparable<StartupConfigFact>);
    static_assert(!std::equality_comparable<DownloadSnapshot>);
}
