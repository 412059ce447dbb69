#include "platform/preferences.h"

#include "platform/json_file_preferences.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <vector>

namespace bw {

namespace {

QMutex g_mutex;
std::unique_ptr<JsonFilePreferences> g_fileStore;
// Stores made for an earlier Paths root stay alive, so a reference someone
// still holds never dangles; they are only ever replaced in tests.
std::vector<std::unique_ptr<JsonFilePreferences>> g_retired;

} // namespace

Preferences &preferences()
{
    if (Preferences *installed = installedPreferences().current())
        return *installed;
    QMutexLocker lock(&g_mutex);
    // The file store follows the Paths root, so a test that points Paths at
    // its own directory gets a store of its own.
    const QString path = JsonFilePreferences::defaultPath();
    if (!g_fileStore || g_fileStore->path() != path) {
        if (g_fileStore)
            g_retired.push_back(std::move(g_fileStore));
        g_fileStore = std::make_unique<JsonFilePreferences>(path);
    }
    return *g_fileStore;
}

namespace {

JsonFilePreferences *fileStore()
{
    if (installedPreferences().current() != nullptr)
        return nullptr;
    return dynamic_cast<JsonFilePreferences *>(&preferences());
}

} // namespace

bool preferencesLoaded()
{
    JsonFilePreferences *store = fileStore();
    return store == nullptr || store->loaded();
}

QString preferencesFilePath()
{
    JsonFilePreferences *store = fileStore();
    return store != nullptr ? store->path() : JsonFilePreferences::defaultPath();
}

void settleDamagedPreferences(bool clear)
{
    JsonFilePreferences *store = fileStore();
    const QString path = preferencesFilePath();
    const std::optional<QString> copy = store != nullptr ? store->damagedCopy() : std::nullopt;
    if (!copy) {
        // The damaged file could not be moved aside: it is still the store's.
        if (clear && QFile::exists(path) && !QFile::remove(path))
            qWarning("[prefs] %s could not be deleted", qPrintable(path));
        return;
    }
    if (clear) {
        if (!QFile::remove(*copy))
            qWarning("[prefs] %s could not be deleted", qPrintable(*copy));
        return;
    }
    // What the start wrote meanwhile gives way to the damaged file.
    if (QFile::exists(path))
        (void)QFile::remove(path);
    if (!QFile::rename(*copy, path))
        qWarning("[prefs] %s could not be put back as %s", qPrintable(*copy), qPrintable(path));
}

} // namespace bw
