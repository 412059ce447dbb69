// The stored preferences file, which another process or a damaged disk may
// have changed: a file that is a JSON object loads, anything else is moved
// aside and the store starts empty; after a write the file reads back to the
// same entries.

#include "platform/json_file_preferences.h"
#include "platform/paths.h"
#include "support/fuzz_support.h"

#include <QDir>
#include <QFile>

namespace {

using namespace bw;

// Flattens the store into one JSON object through its typed getters, so two stores can be compared
// by value. The first getter that answers decides the recorded form, and a key that none can read
// is kept as null so that losing it still shows.
Json entries(const JsonFilePreferences &prefs)
{
    Json out = Json::object();
    for (const QString &key : prefs.keys()) {
        if (auto s = prefs.getString(key))
            out[key.toStdString()] = s->toStdString();
        else if (auto i = prefs.getInt(key))
            out[key.toStdString()] = *i;
        else if (auto d = prefs.getDouble(key))
            out[key.toStdString()] = *d;
        else if (auto b = prefs.getBool(key))
            out[key.toStdString()] = *b;
        else if (auto l = prefs.getStringList(key))
            out[key.toStdString()] = l->join(QLatin1Char('\n')).toStdString();
        else
            out[key.toStdString()] = nullptr;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApp();
    const QString dir = Paths::appSupportDir() + QStringLiteral("/prefs-fuzz");
    // Clears what the previous input left, since the existence check below depends on a fresh
    // directory.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/preferences.json");
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fuzz::fail(__FILE__, __LINE__, "preferences file not written");
    // QFile buffers its writes; closing puts the bytes on disk before the store opens the path.
    file.close();

    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    const bool loads = !doc.is_discarded() && doc.is_object();
    JsonFilePreferences prefs(path);
    // Must come before setString, which writes the file again. An input of [1] parses but is no
    // object, so the file must be gone from its path.
    BW_FUZZ_CHECK(QFile::exists(path) == loads);
    BW_FUZZ_CHECK(loads || prefs.keys().isEmpty());
    if (loads)
        BW_FUZZ_CHECK(qsizetype(doc.size()) == prefs.keys().size());

    const Json before = entries(prefs);
    BW_FUZZ_CHECK(prefs.setString(QStringLiteral("written by the fuzzer"), QStringLiteral("x")));
    // A second store on the same path sees what reached the disk, not what the first holds in
    // memory.
    JsonFilePreferences reread(path);
    Json after = entries(reread);
    BW_FUZZ_CHECK(after.contains("written by the fuzzer"));
    after.erase("written by the fuzzer");
    Json expected = before;
    // The input may already hold this key, and the write then replaced its value, so it is left
    // out on both sides.
    expected.erase("written by the fuzzer");
    BW_FUZZ_CHECK(after == expected);
    return 0;
}
