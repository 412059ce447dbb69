// The DNS rows over a real state container: each row's write changes its
// one field and nothing else, read-back forms, the text check, and the
// per-row change notices.

#include "config/setup_state_check.h"
#include "models/state/settings_providers.h"
#include "settings/dns_settings_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

// Builds the form in which the nameserverPolicy row is written: one key/value map per pair, in the
// order given. It is a list of maps because a single QVariantMap sorts its keys, which would put
// a.test before z.test and lose the typed order.
QVariantList entries(std::initializer_list<std::pair<const char *, const char *>> kv)
{
    QVariantList out;
    for (const auto &[k, v] : kv)
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromUtf8(k)}, {QStringLiteral("value"), QString::fromUtf8(v)}});
    return out;
}

// One row write with its expected effect. The expect function edits a copy of the record taken
// before the write, so comparing whole records also catches a change to any other field.
struct DnsRowCase
{
    const char *field;
    QVariant value;
    std::function<void(Dns &)> expect;
};

class DnsSettingsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A config that differs from the defaults outside DNS, so a row that
        // wrote a fresh record would show.
        ClashConfig start;
        start.mixedPort = 7999;
        // Negating the default keeps this field different from it, whichever value the default
        // has.
        start.allowLan = !start.allowLan;
        c.set(patchClashConfigProvider, start);
        // The switch starts on, so the row test can see that a row write leaves it on, and writing
        // false in the switch test is a real change.
        c.set(overrideDnsProvider, true);
    }

    // The container is declared before the model, which is built on it and so must be destroyed
    // first. The model also exists before SetUp runs, so it has to follow the values set there
    // instead of relying on what it saw when it was built.
    ProviderContainer c;
    DnsSettingsModel model{c};
};

TEST_F(DnsSettingsModelTest, EachRowChangesOnlyItsField)
{
    const QStringList none;
    // List rows are written both as QStringList (defaultNameserver) and as QVariantList
    // (fallback), and both must be stored as the same plain list of strings. An empty list is a
    // valid value that clears the field.
    const DnsRowCase cases[] = {
        {"enable", false, [](Dns &d) { d.enable = false; }},
        {"listen", QStringLiteral("127.0.0.1:53"), [](Dns &d) { d.listen = QStringLiteral("127.0.0.1:53"); }},
        {"useHosts", false, [](Dns &d) { d.useHosts = false; }},
        {"useSystemHosts", false, [](Dns &d) { d.useSystemHosts = false; }},
        {"ipv6", true, [](Dns &d) { d.ipv6 = true; }},
        {"respectRules", true, [](Dns &d) { d.respectRules = true; }},
        {"preferH3", true, [](Dns &d) { d.preferH3 = true; }},
        {"enhancedMode", QStringLiteral("redirHost"), [](Dns &d) { d.enhancedMode = DnsMode::redirHost; }},
        // Blanks pass and are stored as typed.
        {"fakeIpRange", QStringLiteral("  "), [](Dns &d) { d.fakeIpRange = QStringLiteral("  "); }},
        {"fakeIpFilter", none, [](Dns &d) { d.fakeIpFilter.clear(); }},
        {"defaultNameserver", QStringList{QStringLiteral("b"), QStringLiteral("a")},
         [](Dns &d) { d.defaultNameserver = {QStringLiteral("b"), QStringLiteral("a")}; }},
        {"nameserverPolicy", entries({{"z.test", "1.1.1.1"}, {"a.test", "2.2.2.2, 3.3.3.3"}}),
         [](Dns &d) {
             // The old entries are dropped first, so exactly the two written ones remain, inserted
             // in the order in which the row lists them.
             d.nameserverPolicy = {};
             d.nameserverPolicy.insert(QStringLiteral("z.test"), QStringLiteral("1.1.1.1"));
             d.nameserverPolicy.insert(QStringLiteral("a.test"), QStringLiteral("2.2.2.2, 3.3.3.3"));
         }},
        {"nameserver", none, [](Dns &d) { d.nameserver.clear(); }},
        {"fallback", QVariantList{QStringLiteral("tls://9.9.9.9")},
         [](Dns &d) { d.fallback = {QStringLiteral("tls://9.9.9.9")}; }},
        {"proxyServerNameserver", QStringList{QStringLiteral("x")}, [](Dns &d) { d.proxyServerNameserver = {QStringLiteral("x")}; }},
        {"fallbackFilter.geoip", false, [](Dns &d) { d.fallbackFilter.geoip = false; }},
        {"fallbackFilter.geoipCode", QStringLiteral(" "), [](Dns &d) { d.fallbackFilter.geoipCode = QStringLiteral(" "); }},
        {"fallbackFilter.geosite", none, [](Dns &d) { d.fallbackFilter.geosite.clear(); }},
        {"fallbackFilter.ipcidr", QStringList{QStringLiteral("10.0.0.0/8")},
         [](Dns &d) { d.fallbackFilter.ipcidr = {QStringLiteral("10.0.0.0/8")}; }},
        {"fallbackFilter.domain", none, [](Dns &d) { d.fallbackFilter.domain.clear(); }},
    };
    for (const DnsRowCase &rc : cases) {
        SCOPED_TRACE(rc.field);
        const QString field = QString::fromUtf8(rc.field);
        const ClashConfig before = c.read(patchClashConfigProvider);
        // A new spy for each row counts only that row's write. The write that restores the record
        // at the end of the pass comes after the count was checked.
        QSignalSpy changed(&model, &DnsSettingsModel::fieldChanged);

        model.write(field, rc.value);

        // The expected record starts from the state before the write, so the port and LAN values
        // from SetUp must survive as well.
        ClashConfig expected = before;
        rc.expect(expected.dns);
        EXPECT_EQ(c.read(patchClashConfigProvider), expected);
        EXPECT_TRUE(c.read(overrideDnsProvider));
        // The count also guards against a row that writes nothing. It must be an ASSERT, because
        // the next line reads the first notice.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toString(), field);
        // Restoring the record lets each row start from the same state, so the cases don't depend
        // on their order.
        c.set(patchClashConfigProvider, before);
    }
}

TEST_F(DnsSettingsModelTest, WrongFormsAndUnknownFieldsWriteNothing)
{
    const ClashConfig before = c.read(patchClashConfigProvider);
    // Three kinds of refusal: a value of the wrong type, a mode name in another spelling, and an
    // unknown field with or without a group prefix. Types are not converted: the number 1 is
    // refused for geoip, although a QVariant could turn it into true.
    const std::pair<const char *, QVariant> cases[] = {
        {"enable", QStringLiteral("yes")},       {"listen", true},
        {"enhancedMode", QStringLiteral("fake-ip")}, {"enhancedMode", QStringLiteral("FakeIp")},
        {"nameserverPolicy", QStringLiteral("a")},   {"fallbackFilter.geoip", 1},
        {"noSuchField", true},                    {"fallbackFilter.noSuch", true},
    };
    for (const auto &[field, value] : cases) {
        SCOPED_TRACE(field);
        model.write(QString::fromUtf8(field), value);
        // One record serves for all the cases, since none of them may change it.
        EXPECT_EQ(c.read(patchClashConfigProvider), before);
    }
}

TEST_F(DnsSettingsModelTest, OverrideSwitchLeavesTheRecordAndTheRecordLeavesTheSwitch)
{
    const ClashConfig before = c.read(patchClashConfigProvider);
    QSignalSpy changed(&model, &DnsSettingsModel::fieldChanged);
    model.write(QStringLiteral("overrideDns"), false);
    EXPECT_FALSE(c.read(overrideDnsProvider));
    EXPECT_FALSE(model.value(QStringLiteral("overrideDns")).toBool());
    EXPECT_EQ(c.read(patchClashConfigProvider), before);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("overrideDns"));
}

TEST_F(DnsSettingsModelTest, ModeShowsMemberNames)
{
    EXPECT_EQ(model.modes(), (QStringList{QStringLiteral("normal"), QStringLiteral("fakeIp"),
                                          QStringLiteral("redirHost"), QStringLiteral("hosts")}));
    // The mode travels as the member name in both directions: fakeIp is written, stored as
    // DnsMode::fakeIp and read back as fakeIp.
    model.write(QStringLiteral("enhancedMode"), QStringLiteral("fakeIp"));
    EXPECT_EQ(c.read(patchClashConfigProvider).dns.enhancedMode, DnsMode::fakeIp);
    EXPECT_EQ(model.value(QStringLiteral("enhancedMode")).toString(), QStringLiteral("fakeIp"));
}

TEST_F(DnsSettingsModelTest, TextCheckRefusesOnlyTheEmptyText)
{
    // The row's label becomes part of the message, and an empty result means the text is accepted.
    // Neither blanks nor the shape of the text matter.
    EXPECT_EQ(model.checkText(QStringLiteral("Listen"), QString()), QStringLiteral("Listen cannot be empty"));
    EXPECT_EQ(model.checkText(QStringLiteral("Listen"), QStringLiteral("   ")), QString());
    EXPECT_EQ(model.checkText(QStringLiteral("Geoip code"), QStringLiteral("not a code!")), QString());
}

TEST_F(DnsSettingsModelTest, ReplacingTheRecordNotifiesEveryChangedRowOnly)
{
    // Two fields change in a single write of the record, one at the top level and one inside the
    // fallback filter.
    ClashConfig next = c.read(patchClashConfigProvider);
    next.dns.listen = QStringLiteral("1.2.3.4:5");
    next.dns.fallbackFilter.domain.clear();
    QSignalSpy changed(&model, &DnsSettingsModel::fieldChanged);
    c.set(patchClashConfigProvider, next);
    QStringList fields;
    for (const auto &args : changed)
        fields.append(args.at(0).toString());
    // One notice per changed row, in this order, with none for the rows whose values stayed the
    // same.
    EXPECT_EQ(fields, (QStringList{QStringLiteral("listen"), QStringLiteral("fallbackFilter.domain")}));

    // A change outside DNS redraws no DNS row.
    changed.clear();
    // The record still carries the two DNS edits stored above, so the port is its only difference
    // from the current one.
    next.mixedPort = 8001;
    c.set(patchClashConfigProvider, next);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DnsSettingsModelTest, WithoutOverrideAnEditNeedsNoNewApply)
{
    c.set(overrideDnsProvider, false);
    SetupState last;
    last.profileId = 1;
    last.overrideDns = false;
    // The snapshot holds the DNS record as it was before the edit, with the switch off.
    last.dns = c.read(patchClashConfigProvider).dns;
    model.write(QStringLiteral("nameserver"), QStringList{QStringLiteral("9.9.9.9")});
    SetupState current = last;
    current.dns = c.read(patchClashConfigProvider).dns;
    // This makes sure the edit reached the record. With equal DNS records, the next check would
    // pass without showing anything.
    ASSERT_NE(current.dns, last.dns);
    EXPECT_FALSE(setupStateDiffers(current, last));
    // With the switch off on both sides, the differing DNS records don't count. Turning it on in
    // the current state alone is enough to make the two differ.
    current.overrideDns = true;
    EXPECT_TRUE(setupStateDiffers(current, last));
}

} // namespace
} // namespace bw
