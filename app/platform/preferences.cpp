#include "platform/preferences.h"

#include "platform/json_file_preferences.h"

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

} // namespace bw
