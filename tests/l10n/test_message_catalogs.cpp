/*
 * Checks the message catalogues themselves, without loading a current locale. One group of tests
 * compares the catalogues with a key list kept in the source tree and with the English catalogue,
 * so that a key or argument missing from one language shows up. Another pins exact texts, and the
 * last ones cover finding a catalogue by name and refusing malformed documents. A new or removed
 * key has to be reflected in the key list and in the expected counts.
 */
#include "l10n/locale_name.h"
#include "l10n/message_catalog.h"
#include "support/build_paths.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// An unreadable file gives an empty list, which the size assertion in the calling test catches
// before first() and last() are used on it.
QStringList expectedKeys()
{
    QFile file(bw::test::sourcePath(QStringLiteral("tests/l10n/catalogue_keys.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Throws for an unknown name, so a mistyped locale fails the test with that name instead of
// dereferencing null.
const MessageCatalog &catalog(const char *name)
{
    const MessageCatalog *found = findCatalog(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(name);
    return *found;
}

// The two markers tell the failures apart: <missing> means the catalogue lacks the key, <no text>
// means the message exists but could not be built from the given arguments.
QString text(const char *locale, const char *key, const QVariantList &arguments = {})
{
    const Message *message = fetchMessage(catalog(locale), QString::fromLatin1(key));
    if (!message)
        return QStringLiteral("<missing>");
    return message->apply(arguments).value_or(QStringLiteral("<no text>"));
}

} // namespace

TEST(MessageCatalogs, EveryLocaleHoldsTheSameKeysInCodeOrder)
{
    const QStringList keys = expectedKeys();
    ASSERT_EQ(keys.size(), 478);
    QStringList sorted = keys;
    // QString's ordering compares code units, so capitals and the underscore sort before
    // lower-case letters. A list sorted without regard to case would fail here.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted) << "the key list is in character-code order";
    EXPECT_EQ(keys.first(), QStringLiteral("about"));
    EXPECT_EQ(keys.last(), QStringLiteral("zh_CN"));

    for (const QString &name : catalogueNames()) {
        SCOPED_TRACE(name.toStdString());
        const MessageCatalog *found = findCatalog(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->locale(), name);
        // Compared as whole lists, so a missing key, an extra key or a different order in a
        // catalogue fails.
        EXPECT_EQ(found->messageMap().keys(), keys);
        // Plain messages must have visible text. Messages with an argument are skipped here and
        // are built and checked in the next test.
        for (const auto &[key, message] : found->messageMap().asKeyValueRange())
            EXPECT_FALSE(message.argument == MessageArgument::none && message.text.trimmed().isEmpty())
                << key.toStdString();
    }
}

// English decides which messages take an argument, and each of the other catalogues must agree on
// its kind as well as use it in the text.
TEST(MessageCatalogs, ArgumentMessagesTakeTheSameArgumentEverywhere)
{
    const MessageCatalog &english = catalog("en");
    QStringList withArgument;
    for (const auto &[key, message] : english.messageMap().asKeyValueRange())
        if (message.argument != MessageArgument::none)
            withArgument.append(key);
    EXPECT_EQ(withArgument.size(), 15);

    // A control character stands in for the label because it will not turn up in translated text
    // by itself, so finding it proves that the label was inserted.
    const QString mark = QStringLiteral("\x01");
    for (const QString &name : catalogueNames()) {
        for (const QString &key : withArgument) {
            SCOPED_TRACE((name + QLatin1Char(' ') + key).toStdString());
            const Message *message = fetchMessage(*findCatalog(name), key);
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->argument, english.messageMap()[key].argument);
            // A label shows up in the text; a count shows up in every text above 1.
            const QVariant argument = message->argument == MessageArgument::label ? QVariant(mark) : QVariant(7);
            // A message that cannot be built becomes an empty string, which fails the check below
            // without dereferencing an empty optional.
            const QString built = message->apply({argument}).value_or(QString());
            EXPECT_TRUE(built.contains(argument.toString())) << built.toStdString();
        }
    }
}

// Pins exact texts, including leading and trailing spaces and full-width punctuation, since
// tidying any of these in a catalogue would change what is displayed.
TEST(MessageCatalogs, FixedTexts)
{
    const QVariantList socks{QStringLiteral("Socks Port")};
    // This is one argument that happens to be empty, not an empty argument list: nullTip still
    // builds, and the spaces on both sides of the label remain, giving two in a row.
    const QVariantList empty{QString()};
    const struct
    {
        const char *locale;
        const char *key;
        QVariantList arguments;
        const char *text;
    } cases[] = {
        {"en", "tip", {}, "tip"},
        {"en", "undo", {}, "undo"},
        {"en", "redo", {}, "redo"},
        {"en", "none", {}, "none"},
        {"en", "expand", {}, "Standard"},
        {"en", "ago", {}, " Ago"},
        {"en", "entries", {}, " entries"},
        {"en", "connectivity", {}, "Connectivity："},
        {"en", "connectionOptimizing", {}, "Optimizing your network connection…"},
        {"en", "systemProxyDesc", {}, "Attach HTTP proxy to VpnService"},
        {"en", "vpnSystemProxyDesc", {}, "Attach HTTP proxy to VpnService"},
        {"zh_CN", "systemProxyDesc", {}, "设置系统代理"},
        {"zh_CN", "shrink", {}, "紧凑"},
        {"zh_CN", "tight", {}, "紧凑"},
        {"zh_CN", "proxies", {}, "线路"},
        {"zh_CN", "profileHasUpdate", {}, "配置文件已经修改,是否关闭自动更新 "},
        {"ja", "zh_CN", {}, "簡体字中国語"},
        {"ru", "defaultText", {}, "По умолчанию"},
        {"en", "portTip", socks, "Socks Port must be between 1024 and 49151"},
        {"en", "nullTip", empty, "No  yet"},
        {"zh_CN", "nullTip", {QStringLiteral("日志")}, "暂无日志"},
        {"zh_CN", "existsTip", {QStringLiteral("名称")}, "名称当前已存在"},
        {"ru", "details", {QStringLiteral("запроса")}, "Детали запроса"},
        {"ja", "details", {QStringLiteral("接続")}, "接続詳細"},
        {"ru", "selectedCountTitle", {3}, "Выбрано 3 элементов"},
        {"zh_CN", "selectedCountTitle", {3}, "已选择 3 项"},
        {"ja", "yearsAgo", {3}, "3年前"},
        {"zh_CN", "yearsAgo", {3}, "3 年前"},
        {"en", "deleteTip", {QStringLiteral("Profile")}, "Are you sure you want to delete the current Profile?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key);
        EXPECT_EQ(text(c.locale, c.key, c.arguments), QString::fromUtf8(c.text));
    }
    // The two keys share one English text but differ in Chinese, so they cannot be merged into a
    // single key.
    EXPECT_NE(text("zh_CN", "systemProxyDesc"), text("zh_CN", "vpnSystemProxyDesc"));
}

// Catalogue names are matched exactly, including case and separator. Turning en_US into en is not
// done at this level, so callers must normalise a name first.
TEST(MessageCatalogs, OnlyTheFourNamesFindACatalogue)
{
    for (const char *name : {"EN", "en_US", "zh", "zh-CN", "zh_cn", "ja_JP", ""})
        EXPECT_EQ(findCatalog(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(findCatalog(QStringLiteral("ru")), findCatalog(QStringLiteral("ru"))) << "one instance per locale";
}

// A single bad entry refuses the whole document. The row with the unknown form also has a valid
// "other", so its refusal can come from "lots" alone.
TEST(MessageCatalogs, MalformedDocumentsAreRefused)
{
    const struct
    {
        const char *what;
        const char *document;
    } cases[] = {
        {"not JSON", "{"},
        {"no locale", R"({"messages": {}})"},
        {"no messages", R"({"locale": "en"})"},
        {"label missing", R"({"locale": "en", "messages": {"urlTip": {"label": "must be a url"}}})"},
        {"label twice", R"({"locale": "en", "messages": {"urlTip": {"label": "{label} {label}"}}})"},
        {"placeholder in a plain text", R"({"locale": "en", "messages": {"a": "{count} b"}})"},
        {"plural without other", R"({"locale": "en", "messages": {"a": {"count": {"one": "1 a"}}}})"},
        {"unknown plural form", R"({"locale": "en", "messages": {"a": {"count": {"lots": "x", "other": "{count}"}}}})"},
        {"plural forms on a label", R"({"locale": "en", "messages": {"a": {"label": {"other": "{label}"}}}})"},
        {"unknown argument", R"({"locale": "en", "messages": {"a": {"name": "{name}"}}})"},
        {"number entry", R"({"locale": "en", "messages": {"a": 3}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseMessageCatalog(QByteArray(c.document)).hasValue());
    }
    // The counterpart that must be accepted: "one" may spell out its number without the
    // placeholder as long as "other" is present, and the locale name need not be one of the known
    // catalogues.
    const auto good = parseMessageCatalog(
        R"({"locale": "xx", "messages": {"a": "A", "b": {"count": {"one": "1 b", "other": "{count} bs"}}}})");
    ASSERT_TRUE(good.hasValue());
    EXPECT_EQ(good->messageMap().size(), 2);
}
