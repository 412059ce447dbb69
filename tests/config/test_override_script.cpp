// Override scripts on the JavaScript engine: what a script may return, what
// fails the apply, the watchdog, and where a script's file lives.

#include "config/override_script.h"
#include "config/qjs_override_script_engine.h"
#include "core/app_directories.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using namespace bw;

// Installs the real engine for the length of a test. The override is declared after the engine it
// points at and therefore goes first.
class OverrideScriptTest : public ::testing::Test
{
protected:
    QjsOverrideScriptEngine engine;
    const ScopedOverride<OverrideScriptEngine *> useEngine{installedOverrideScriptEngine(), &engine};
    const Json input = Json::parse(R"({"mode": "rule", "proxies": [{"name": "a"}]})");
};

TEST_F(OverrideScriptTest, ResultsByKind)
{
    struct Case
    {
        const char *script;
        // Empty: the run yields a document.
        const char *failureNames;
    };
    // Returning the config, null or nothing at all succeeds. Texts, numbers, booleans and arrays
    // fail with their kind named in the error. A plain object with a "then" function counts as a
    // promise, so the check goes by shape. A thrown value is reported by its text, whether or not
    // it is an Error.
    const Case cases[] = {
        {"function main(config) { return config; }", ""},
        {"function main(config) { return null; }", ""},
        {"function main(config) { }", ""},
        {"function main(config) { return 'text'; }", "text"},
        {"function main(config) { return 42; }", "number"},
        {"function main(config) { return true; }", "boolean"},
        {"function main(config) { return [config]; }", "array"},
        // This engine refuses an async function as it parses it.
        {"async function main(config) { return config; }", "failed"},
        {"function main(config) { return Promise.resolve(config); }", "promise"},
        {"function main(config) { return { then: function() {} }; }", "promise"},
        {"function main(config) { throw new Error('boom'); }", "boom"},
        {"function main(config) { throw 'bare'; }", "bare"},
        {"function notMain(config) { return config; }", "main"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const Expected<Json, QString> result = runOverrideScript(QString::fromUtf8(c.script), input);
        // Looks at the first character: for an empty string that is the terminator, which is
        // false, so the row is one that must succeed.
        if (*c.failureNames) {
            ASSERT_FALSE(result.hasValue());
            EXPECT_TRUE(result.error().contains(QLatin1String(c.failureNames))) << result.error().toStdString();
            continue;
        }
        ASSERT_TRUE(result.hasValue()) << result.error().toStdString();
        // The rows that succeed all end with the input itself. The input has no "proxy-providers",
        // so an empty one is expected behind its own keys.
        Json expected = input;
        expected["proxy-providers"] = Json::object();
        EXPECT_EQ(*result, expected);
        EXPECT_EQ(std::prev(result->end()).key(), "proxy-providers");
    }
}

TEST_F(OverrideScriptTest, TheScriptsDocumentReplacesTheInput)
{
    const auto result = runOverrideScript(
        QStringLiteral("function main(c) { return { mode: 'global', n: c.proxies.length, 'proxy-providers': c['proxy-providers'] }; }"),
        input);
    ASSERT_TRUE(result.hasValue());
    // Nothing of the input is merged back in: "proxies" is gone and survives only as its length,
    // 1, and the mode is the script's own.
    EXPECT_EQ(*result, Json::parse(R"({"mode": "global", "n": 1, "proxy-providers": {}})"));
}

TEST_F(OverrideScriptTest, AnEndlessScriptIsStoppedAndTheNextRunsNormally)
{
    // The script cannot end by itself, so this call returns only because the engine breaks it off.
    const auto stuck = runOverrideScript(QStringLiteral("function main(c) { for(;;){} }"), input);
    ASSERT_FALSE(stuck.hasValue());
    EXPECT_TRUE(stuck.error().contains(QLatin1String("stopped"))) << stuck.error().toStdString();

    // Nothing of the earlier run survives into the next.
    const auto next = runOverrideScript(
        QStringLiteral("function main(c) { return typeof leaked === 'undefined' ? c : null; }"), input);
    ASSERT_TRUE(next.hasValue());
    EXPECT_EQ((*next)["mode"], "rule");
}

TEST(OverrideScriptFiles, AScriptIsReadFromItsIdInTheScriptsDirectory)
{
    test::TempAppRoot root;
    // Directories resolved under an earlier test's root must not be used here. The reset is
    // repeated at the end because this root goes away with the test.
    AppDirectories::resetForTesting();
    const QString path = test::runTask(scriptFilePath(42));
    EXPECT_TRUE(path.endsWith(QStringLiteral("scripts/42.js"))) << path.toStdString();

    const Script script{42, QStringLiteral("mine"), {}};
    // The file does not exist yet, and that gives no content instead of a failure.
    EXPECT_FALSE(test::runTask(readScriptContent(script)).has_value());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The last character takes two bytes in UTF-8, so the comparison below also checks how the
    // file is decoded.
    file.write("function main(c) { return c; } // ü");
    file.close();
    EXPECT_EQ(test::runTask(readScriptContent(script)), QStringLiteral("function main(c) { return c; } // ü"));
    EXPECT_FALSE(test::runTask(readScriptContent(std::nullopt)).has_value());
    AppDirectories::resetForTesting();
}

} // namespace
