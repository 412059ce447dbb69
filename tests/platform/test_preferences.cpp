/*
 * Pins down the typed key-value store reached through preferences(). A contract suite runs the
 * same rules against the JSON file store and the in-memory one, and a shared table pairs each
 * setter call with what all five getters must answer, both live and after a reload. The file store
 * takes its path from the application support directory, so a temporary root has to exist before a
 * store is made. Further tests cover refused writes, damaged files that are moved aside under a
 * name taken from the clock, and how the accessor switches stores.
 */
#include "platform/json_file_preferences.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <sys/stat.h>

using namespace bw;

namespace {

// A file that cannot be opened reads as empty, just like an empty file. Where that difference
// matters, the tests also check existence or count directory entries.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent directory first, so a test can plant a file before any store has written there.
// A failed ASSERT leaves only this helper, not the calling test. The data is flushed when the file
// object closes at the end.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Follows symlinks, since it calls stat, and keeps only the nine permission bits.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

// What each getter of the store returns for one key, as text, so a table can
// say in one line which getters see a value and which see nothing.
struct Seen
{
    // In each field an empty optional means the getter saw nothing, which is not the same as a
    // present but empty string or list.
    std::optional<QString> string;
    std::optional<qint64> integer;
    std::optional<double> decimal;
    std::optional<bool> truth;
    std::optional<QStringList> list;
    bool operator==(const Seen &) const = default;
};

template <typename T>
std::string show(const std::optional<T> &v)
{
    return v ? ::testing::PrintToString(*v) : std::string("-");
}

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages.
// A stored integer 42 prints as {string -, int 42, double -, bool -, list -}.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{string " << (s.string ? s.string->toStdString() : "-") << ", int " << show(s.integer) << ", double "
        << show(s.decimal) << ", bool " << show(s.truth) << ", list "
        << (s.list ? s.list->join(QLatin1Char('|')).toStdString() : "-") << "}";
}

// The values are matched to the fields of Seen by position, as are the expected rows of the table,
// so a change in field order must be made in all three places.
Seen seen(const Preferences &p, const QString &key)
{
    return {p.getString(key), p.getInt(key), p.getDouble(key), p.getBool(key), p.getStringList(key)};
}

// The name serves as trace text and as the key the value is stored under, so it must be unique
// within the table.
struct TypedCase
{
    const char *name;
    std::function<bool(Preferences &, const QString &)> set;
    Seen expected;
};

// Built once on first use and then shared. The reload test expects the keys back in the order of
// these rows.
const std::vector<TypedCase> &typedCases()
{
    static const std::vector<TypedCase> cases = {
        {"string", [](Preferences &p, const QString &k) { return p.setString(k, QStringLiteral("zürich ✓")); },
         {QStringLiteral("zürich ✓"), {}, {}, {}, {}}},
        {"numeric-looking string", [](Preferences &p, const QString &k) { return p.setString(k, "42"); },
         {QStringLiteral("42"), {}, {}, {}, {}}},
        {"empty string", [](Preferences &p, const QString &k) { return p.setString(k, QString()); },
         {QString(), {}, {}, {}, {}}},
        {"largest int", [](Preferences &p, const QString &k) { return p.setInt(k, std::numeric_limits<qint64>::max()); },
         {{}, std::numeric_limits<qint64>::max(), {}, {}, {}}},
        {"smallest int", [](Preferences &p, const QString &k) { return p.setInt(k, std::numeric_limits<qint64>::min()); },
         {{}, std::numeric_limits<qint64>::min(), {}, {}, {}}},
        // A whole decimal stays a decimal, not an integer.
        {"whole double", [](Preferences &p, const QString &k) { return p.setDouble(k, 3.0); }, {{}, {}, 3.0, {}, {}}},
        {"double", [](Preferences &p, const QString &k) { return p.setDouble(k, 0.1); }, {{}, {}, 0.1, {}, {}}},
        {"false", [](Preferences &p, const QString &k) { return p.setBool(k, false); }, {{}, {}, {}, false, {}}},
        {"string list",
         [](Preferences &p, const QString &k) { return p.setStringList(k, {QStringLiteral("a"), QString(), "c"}); },
         {{}, {}, {}, {}, QStringList{QStringLiteral("a"), QString(), "c"}}},
        {"empty list", [](Preferences &p, const QString &k) { return p.setStringList(k, {}); },
         {{}, {}, {}, {}, QStringList{}}},
    };
    return cases;
}

// The typing rules hold alike for the product store and the test double.
enum class StoreKind { File, Memory };

class PreferencesContract : public ::testing::TestWithParam<StoreKind>
{
protected:
    // Called from the test body, when the fixture's root already exists, so the file store opens
    // its path below that root.
    std::unique_ptr<Preferences> make()
    {
        if (GetParam() == StoreKind::File)
            return std::make_unique<JsonFilePreferences>();
        return std::make_unique<test::MemoryPreferences>();
    }
    // Lives as long as the fixture, so a store held by the test body is destroyed before its root.
    test::TempAppRoot m_root;
};

} // namespace

TEST_P(PreferencesContract, GettersSeeOnlyTheStoredType)
{
    auto store = make();
    // All rows go into one store under different keys. No getter converts: for the string "42"
    // getString answers while getInt and getDouble see nothing, and 3.0 is invisible to getInt.
    for (const TypedCase &c : typedCases()) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromLatin1(c.name);
        ASSERT_TRUE(c.set(*store, key));
        EXPECT_TRUE(store->contains(key));
        EXPECT_EQ(seen(*store, key), c.expected);
    }
    EXPECT_EQ(seen(*store, QStringLiteral("never set")), Seen{});
}

TEST_P(PreferencesContract, OverwriteAndRemove)
{
    auto store = make();
    ASSERT_TRUE(store->setInt("k", 1));
    ASSERT_TRUE(store->setString("other", "x"));
    // A new value may change the type.
    ASSERT_TRUE(store->setString("k", "one"));
    EXPECT_EQ(seen(*store, "k"), (Seen{QStringLiteral("one"), {}, {}, {}, {}}));
    // The replaced key keeps its first place in the order; it does not move behind the one added
    // later.
    EXPECT_EQ(store->keys(), (QStringList{"k", "other"}));

    ASSERT_TRUE(store->remove("k"));
    EXPECT_FALSE(store->contains("k"));
    EXPECT_EQ(store->keys(), QStringList{"other"});
    EXPECT_TRUE(store->remove("k")) << "removing an absent key is not a failure";
}

TEST_P(PreferencesContract, DecimalsJsonCannotHoldAreRefused)
{
    auto store = make();
    ASSERT_TRUE(store->setDouble("d", 1.5));
    // JSON has no spelling for NaN or infinity. The refusal must leave the earlier 1.5 readable,
    // and the memory store has to refuse as well, or tests using it would accept values the file
    // store rejects.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(store->setDouble("d", bad));
        EXPECT_EQ(store->getDouble("d"), 1.5);
    }
}

// The empty prefix gives test names that end in /File or /Memory, with nothing before the suite
// name.
INSTANTIATE_TEST_SUITE_P(, PreferencesContract, ::testing::Values(StoreKind::File, StoreKind::Memory),
                         [](const auto &info) { return info.param == StoreKind::File ? "File" : "Memory"; });

TEST(JsonFilePreferences, ValuesSurviveAReloadWithTheirTypes)
{
    test::TempAppRoot root;
    const QString path = JsonFilePreferences::defaultPath();
    EXPECT_EQ(path, QDir(Paths::appSupportDir()).filePath("preferences.json"));
    {
        // The inner scope ends the writing store before the file is inspected, so the checks below
        // see only what reached the disk.
        JsonFilePreferences store;
        for (const TypedCase &c : typedCases())
            ASSERT_TRUE(c.set(store, QString::fromLatin1(c.name)));
        // A key set and removed again must be absent from the reloaded key list.
        ASSERT_TRUE(store.setString("removed", "gone soon"));
        ASSERT_TRUE(store.remove("removed"));
    }
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(Paths::appSupportDir()), 0700u);

    JsonFilePreferences reloaded;
    QStringList expectedKeys;
    for (const TypedCase &c : typedCases()) {
        SCOPED_TRACE(c.name);
        expectedKeys.append(QString::fromLatin1(c.name));
        EXPECT_EQ(seen(reloaded, QString::fromLatin1(c.name)), c.expected);
    }
    // Keys come back in insertion order. Sorted order would put "double" first, not "string".
    EXPECT_EQ(reloaded.keys(), expectedKeys);
}

TEST(JsonFilePreferences, ReadsHandWrittenFilesStrictly)
{
    test::TempAppRoot root;
    writeFile(JsonFilePreferences::defaultPath(),
              R"({"big": 18446744073709551615, "neg": -5, "mixed": ["a", 1], "nul": null, "obj": {"a": 1}})");
    JsonFilePreferences store;
    // Every entry is listed as a key, even those that no getter can read.
    EXPECT_EQ(store.keys(), (QStringList{"big", "neg", "mixed", "nul", "obj"}));
    // The number is 2^64 - 1, while qint64 ends at 2^63 - 1. It is not offered as a rounded double
    // either, since all five getters must stay empty.
    EXPECT_EQ(seen(store, "big"), Seen{}) << "beyond qint64";
    EXPECT_EQ(store.getInt("neg"), -5);
    // One element that is not a string makes the whole list unreadable; "a" is not returned alone.
    EXPECT_EQ(seen(store, "mixed"), Seen{});
    EXPECT_EQ(seen(store, "nul"), Seen{});
    EXPECT_EQ(seen(store, "obj"), Seen{});
}

TEST(JsonFilePreferences, ARefusedWriteIsReportedAndNotKept)
{
    test::TempAppRoot root;
    const QString dir = Paths::appSupportDir();
    JsonFilePreferences store;
    ASSERT_TRUE(store.setString("token", "old"));
    ASSERT_TRUE(store.setInt("count", 1));

    // The directory becomes a plain file: no write can succeed, whatever the user's rights.
    ASSERT_TRUE(QDir().rename(dir, dir + ".away"));
    writeFile(dir, "not a directory");
    // Each kind of refused change must also be undone in memory: the new value is dropped, the new
    // key is not added and the removed key is still there.
    EXPECT_FALSE(store.setString("token", "new"));
    EXPECT_FALSE(store.setBool("fresh", true));
    EXPECT_FALSE(store.remove("count"));
    EXPECT_EQ(store.getString("token"), QStringLiteral("old"));
    EXPECT_FALSE(store.contains("fresh"));
    EXPECT_EQ(store.getInt("count"), 1);

    // Once writes work again, what was refused does not reach the disk with
    // the next write either.
    ASSERT_TRUE(QFile::remove(dir));
    // The plain file has to be gone first, because QDir::rename does not replace an existing
    // target.
    ASSERT_TRUE(QDir().rename(dir + ".away", dir));
    ASSERT_TRUE(store.setString("later", "kept"));
    JsonFilePreferences reloaded;
    // Had the refused calls lingered in memory, this write would have saved "fresh", lost "count"
    // or stored the new token.
    EXPECT_EQ(reloaded.keys(), (QStringList{"token", "count", "later"}));
    EXPECT_EQ(reloaded.getString("token"), QStringLiteral("old"));
    EXPECT_EQ(reloaded.getInt("count"), 1);
}

TEST(JsonFilePreferences, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    const Case cases[] = {
        {"cut off", R"({"config": "{\"a\":)"},
        {"not an object", R"(["a", "b"])"},
        {"empty file", ""},
        {"invalid UTF-8", "{\"k\": \"\xff\xfe\"}"},
    };
    test::FakeClock clock;
    // Must be in place before a store loads, as the clock's current millisecond becomes part of
    // the copy's name.
    const ScopedOverride useClock(installedClock(), &clock);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps earlier copies out of the count below.
        test::TempAppRoot root;
        const QString path = JsonFilePreferences::defaultPath();
        writeFile(path, c.content);
        const QString aside = path + ".corrupt-" + QString::number(clock.nowMs());

        JsonFilePreferences store;
        // The damaged content yields no keys at all, and the file has moved: its bytes are under
        // the copy's name and the regular name is free.
        EXPECT_TRUE(store.keys().isEmpty());
        EXPECT_EQ(readFile(aside), c.content);
        EXPECT_FALSE(QFileInfo::exists(path));

        // A second damaged file in the same millisecond does not overwrite the first copy.
        writeFile(path, c.content + "again");
        JsonFilePreferences again;
        EXPECT_EQ(readFile(aside), c.content);
        // The pattern matches whatever suffix keeps the second copy's name apart from the first.
        EXPECT_EQ(QDir(Paths::appSupportDir()).entryList({"preferences.json.corrupt-*"}, QDir::Files).size(), 2);

        // The first store still works after its file was moved away a second time, and a newly
        // made store reads what it wrote.
        ASSERT_TRUE(store.setString("k", "v"));
        EXPECT_EQ(JsonFilePreferences().getString("k"), QStringLiteral("v"));
    }
}

TEST(PreferencesAccessor, ADamagedFileIsNotLoadedAndItsAnswerDecidesWhatBecomesOfIt)
{
    test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        test::TempAppRoot root;
        const QString path = JsonFilePreferences::defaultPath();
        writeFile(path, "{broken");
        EXPECT_FALSE(preferencesLoaded());
        EXPECT_EQ(preferencesFilePath(), path);
        // The start may have written before the question came.
        ASSERT_TRUE(preferences().setString("k", "v"));
        // With false the damaged file takes its name back and replaces what was just written, so
        // "k" is lost. With true the damaged copy is deleted and "k" stays. Either way no copy is
        // left.
        settleDamagedPreferences(clear);
        const QStringList copies =
            QDir(Paths::appSupportDir()).entryList({"preferences.json.corrupt-*"}, QDir::Files);
        EXPECT_TRUE(copies.isEmpty());
        if (clear)
            EXPECT_TRUE(readFile(path).contains("\"k\"")) << "the copy is gone, what the start wrote stays";
        else
            EXPECT_EQ(readFile(path), QByteArray("{broken")) << "back under the store's name: the next start asks again";
    }
    test::TempAppRoot fresh;
    EXPECT_TRUE(preferencesLoaded()) << "no file is an empty store, not a damaged one";
}

TEST(PreferencesAccessor, FollowsThePathsRootAndTakesAnInstalledStore)
{
    std::optional<test::TempAppRoot> first(std::in_place);
    ASSERT_TRUE(preferences().setString("where", "first"));
    // The address is kept to show that repeated calls return the same object, not a new store
    // reading the same file.
    Preferences *firstStore = &preferences();
    EXPECT_EQ(firstStore, &preferences()) << "made once per root";
    {
        // While this inner root lives, the accessor must use a store below it. Asking for a key
        // there writes nothing, so no file appears.
        test::TempAppRoot second;
        EXPECT_FALSE(preferences().contains("where"));
        EXPECT_TRUE(QFileInfo::exists(first->file("support/preferences.json")));
        EXPECT_FALSE(QFileInfo::exists(second.file("support/preferences.json")));
    }

    test::MemoryPreferences memory;
    {
        // An installed store goes before the one belonging to the root. When the override ends,
        // the file store answers again and still says "first", so the value written meanwhile went
        // only to memory.
        const ScopedOverride useMemory(installedPreferences(), &memory);
        EXPECT_EQ(&preferences(), &memory);
        ASSERT_TRUE(preferences().setString("where", "memory"));
    }
    EXPECT_EQ(preferences().getString("where"), QStringLiteral("first"));
}

TEST(MemoryPreferences, RecordsKeptWritesAndRefusesOnRequest)
{
    test::MemoryPreferences prefs;
    ASSERT_TRUE(prefs.setString("a", "1"));
    ASSERT_TRUE(prefs.setInt("b", 2));
    ASSERT_TRUE(prefs.remove("a"));
    // A removal counts as a write, so the key "a" appears twice in the log, once for each change.
    EXPECT_EQ(prefs.writeCount(), 3);
    EXPECT_EQ(prefs.writtenKeys(), (QStringList{"a", "b", "a"}));
    EXPECT_EQ(prefs.lastWrittenKey(), QStringLiteral("a"));

    prefs.refuseWrites(true);
    EXPECT_FALSE(prefs.setInt("b", 3));
    EXPECT_FALSE(prefs.setStringList("c", {"x"}));
    EXPECT_FALSE(prefs.remove("b"));
    EXPECT_EQ(prefs.getInt("b"), 2);
    EXPECT_FALSE(prefs.contains("c"));
    // The three refused calls, the removal among them, raise only their own counter and leave the
    // log of kept writes at 3.
    EXPECT_EQ(prefs.writeCount(), 3);
    EXPECT_EQ(prefs.refusedWriteCount(), 3);

    prefs.refuseWrites(false);
    // Clearing the log resets the refused count too, as the last check shows.
    prefs.clearWriteLog();
    ASSERT_TRUE(prefs.setInt("b", 3));
    EXPECT_EQ(prefs.writtenKeys(), QStringList{"b"});
    EXPECT_EQ(prefs.refusedWriteCount(), 0);
}
