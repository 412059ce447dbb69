// The port dialog's form over a real state container: the checks, the write
// of all five ports and the confirmed reset.

#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "settings/port_settings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Tests the port checks at two levels: checkPortField on plain texts, then PortSettingsForm on a
// container seeded with known ports. check() always asks about field 0 and leaves the other fields
// at "0" except the socks text, so that text is the one neighbour that can conflict. The form
// tests type with setText, call submit or reset, and compare the stored config and the number of
// closed signals. A reset also passes through GlobalState, where the test itself must answer the
// confirm message.
QString check(const QString &mixed, const QString &socks = QStringLiteral("0"))
{
    PortTexts texts{mixed, QStringLiteral("0"), socks, QStringLiteral("0"), QStringLiteral("0")};
    return checkPortField(texts, 0, QStringLiteral("Mixed Port"));
}

TEST(PortSettingsTest, FieldCheckTable)
{
    const QString empty = QStringLiteral("Mixed Port cannot be empty");
    const QString number = QStringLiteral("Mixed Port must be a number");
    const QString range = QStringLiteral("Mixed Port must be between 1024 and 49151");
    const QString conflict = QStringLiteral("Please enter a different port");
    // An empty expected text means the field passes. The limits are inclusive: 1023 and 49152 fail
    // while 1024 and 49151 pass, even with spaces around them. Three spaces are not "empty" but
    // "not a number", and so is a run of digits too long for an integer. A neighbour that is no
    // number itself, such as "junk", cannot conflict.
    const struct
    {
        const char *mixed;
        const char *socks;
        QString expected;
    } cases[] = {
        {"", "0", empty},
        {"abc", "0", number},
        {"   ", "0", number},
        {"+7890", "0", number},
        {"1e4", "0", number},
        {"99999999999999999999", "0", number},
        {"1023", "0", range},
        {"49152", "0", range},
        {"1024", "0", {}},
        {" 49151 ", "0", {}},
        {" 7890", "7890", conflict},
        {"07890", "7890", conflict}, // the same port, whatever the text
        {"7890", "junk", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(check(QString::fromLatin1(c.mixed), QString::fromLatin1(c.socks)), c.expected) << c.mixed;
}

class PortFormTest : public ::testing::Test
{
protected:
    // The form reads the settings once, when it is made.
    static bool seed(ProviderContainer &container)
    {
        ClashConfig config;
        config.mixedPort = 7890;
        config.socksPort = 7891;
        // The form has no field for this one, so it shows whether submit and reset leave the rest
        // of the config alone.
        config.allowLan = true;
        container.set(patchClashConfigProvider, config);
        return true;
    }
    void SetUp() override { globalState().setNavigator(&navigator); }
    void TearDown() override { globalState().setNavigator(nullptr); }
    // Answers the next confirm dialog with `yes`.
    void answerNextMessage(bool yes)
    {
        // Call this before reset(), since the answer is given inside the signal. The connection
        // serves one message only; otherwise the "no" of the first reset would still be connected
        // and answer the second one too.
        QObject::connect(&globalState(), &GlobalState::messageRequested, &form,
                         [yes](int id, const QString &, const QString &message) {
                             EXPECT_EQ(message, QStringLiteral("Make sure to reset"));
                             globalState().answerMessage(id, yes);
                         }, Qt::SingleShotConnection);
    }

    QObject navigator;
    ProviderContainer c;
    // This member exists for its initialiser. Members are built in declaration order, so the
    // config is stored after c exists and before form reads it; seeding in SetUp() would come too
    // late.
    bool seeded = seed(c);
    PortSettingsForm form{c};
    QSignalSpy closed{&form, &PortSettingsForm::closed};
};

TEST_F(PortFormTest, FoldedSubmitChecksTheMixedPortAgainstHiddenOnesAndWritesTheRestBack)
{
    // The form starts folded, and 7891 is the seeded socks port, which is not on show.
    form.setText(0, QStringLiteral("7891"));
    EXPECT_EQ(form.errors()[0], QStringLiteral("Please enter a different port")) << "a hidden port still conflicts";
    EXPECT_FALSE(form.submit()) << "Enter on a failing field";
    EXPECT_EQ(c.read(patchClashConfigProvider).mixedPort, 7890);

    form.setText(0, QStringLiteral(" 8000 "));
    ASSERT_TRUE(form.submit());
    const ClashConfig written = c.read(patchClashConfigProvider);
    EXPECT_EQ(written.mixedPort, 8000);
    // Zero lies outside 1024 to 49151, yet it passes here because the range check leaves hidden
    // fields out.
    EXPECT_EQ(written.port, 0) << "folded zeros are written back";
    EXPECT_EQ(written.socksPort, 7891);
    EXPECT_TRUE(written.allowLan);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(PortFormTest, UnfoldedZerosFailAndAHiddenNonNumberStopsTheWrite)
{
    form.setShowExtraPorts(true);
    // Unfolding brings the zeros under the range check, so the untouched form can no longer be
    // submitted.
    EXPECT_FALSE(form.submit());
    EXPECT_EQ(form.errors()[1], QStringLiteral("Port must be between 1024 and 49151"));
    // Four valid, distinct ports, and a text in the last field, the tproxy port, that cannot
    // become a number.
    const QStringList ports{QStringLiteral("7890"), QStringLiteral("1024"), QStringLiteral("7891"),
                            QStringLiteral("2000"), QStringLiteral("abc")};
    for (int i = 0; i < kPortFieldCount; ++i)
        form.setText(i, ports[i]);
    form.setShowExtraPorts(false);
    EXPECT_TRUE(form.errors()[4].isEmpty()) << "hidden fields show no message";
    EXPECT_FALSE(form.submit());
    // Field 1 holds a valid 1024, but one bad field stops the whole write, so the stored port is
    // still 0.
    EXPECT_EQ(c.read(patchClashConfigProvider).port, 0);
    form.setShowExtraPorts(true);
    form.setText(4, QStringLiteral("3000"));
    ASSERT_TRUE(form.submit());
    EXPECT_EQ(c.read(patchClashConfigProvider).tproxyPort, 3000);
}

TEST_F(PortFormTest, ResetWritesDefaultsOnlyWhenConfirmed)
{
    form.setText(0, QStringLiteral("9000"));
    answerNextMessage(false);
    form.reset();
    // A refused reset touches neither the stored config nor the text typed but not submitted.
    EXPECT_EQ(c.read(patchClashConfigProvider).socksPort, 7891);
    EXPECT_EQ(form.texts()[0], QStringLiteral("9000"));
    EXPECT_EQ(closed.count(), 0);

    answerNextMessage(true);
    form.reset();
    const ClashConfig reset = c.read(patchClashConfigProvider);
    EXPECT_EQ(reset.mixedPort, 7890);
    // The default mixed port equals the seeded 7890, so the socks port going from 7891 to 0 is
    // what proves the write.
    EXPECT_EQ(reset.socksPort, 0);
    EXPECT_TRUE(reset.allowLan);
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
} // namespace bw
