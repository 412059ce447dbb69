#pragma once

#include "platform/json_preferences.h"

#include <QString>

#include <optional>

namespace bw {

// The product's preferences store: one JSON document, read once when the
// store is made and rewritten atomically (mode 0600, in a 0700 directory) on
// every write. A write that could not be stored returns false and is not kept
// in memory either.
class JsonFilePreferences final : public JsonPreferences
{
public:
    // A missing file is an empty store. A file that cannot be read as a JSON
    // object is moved aside to "<name>.corrupt-<ms>" and the store starts empty.
    explicit JsonFilePreferences(QString path = defaultPath());
    JsonFilePreferences(const JsonFilePreferences &) = delete;
    JsonFilePreferences &operator=(const JsonFilePreferences &) = delete;

    // "preferences.json" in the application-support directory.
    static QString defaultPath();
    QString path() const { return m_path; }
    // False when the file was there but could not be read: the store then
    // started empty.
    bool loaded() const { return !m_damaged; }
    // Where the damaged file was kept, when it could be moved aside.
    const std::optional<QString> &damagedCopy() const { return m_damagedCopy; }

protected:
    bool persist(const QString &key, const Json &document) override;

private:
    void load();
    void moveAside(const QString &reason);

    const QString m_path;
    bool m_damaged = false;
    std::optional<QString> m_damagedCopy;
};

} // namespace bw
