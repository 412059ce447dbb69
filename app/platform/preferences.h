#pragma once

#include "platform/replaceable.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// The key-value preferences store. Every write reports whether it was kept;
// callers turn a refused write into the error "prefs flush returned false".
class Preferences
{
public:
    virtual ~Preferences() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual QStringList keys() const = 0;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<double> getDouble(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;

    [[nodiscard]] virtual bool setString(const QString &key, const QString &value) = 0;
    [[nodiscard]] virtual bool setInt(const QString &key, qint64 value) = 0;
    [[nodiscard]] virtual bool setDouble(const QString &key, double value) = 0;
    [[nodiscard]] virtual bool setBool(const QString &key, bool value) = 0;
    [[nodiscard]] virtual bool setStringList(const QString &key, const QStringList &value) = 0;
    [[nodiscard]] virtual bool remove(const QString &key) = 0;
};

Preferences &preferences();
// The installed store (not owned); empty means the file-backed one.
inline Replaceable<Preferences *> &installedPreferences() { return processWideSlot<Preferences *>(); }

// Whether the product's preferences file could be read at start-up (a store
// installed in its place always counts as loaded), and where that file is.
bool preferencesLoaded();
QString preferencesFilePath();
// After a damaged file: clear deletes the damaged copy; otherwise the copy
// goes back under the store's name, so the next start asks again.
void settleDamagedPreferences(bool clear);

} // namespace bw
