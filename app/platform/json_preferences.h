#pragma once

#include "platform/json.h"
#include "platform/preferences.h"

#include <QMutex>

#include <optional>

namespace bw {

// The typed key-value rules of the preferences store over one JSON object:
// strings, integers, decimals, truth values and string lists keep their JSON
// types, and a getter of another type than the stored one returns nothing.
// Where the document is kept is up to the subclass.
class JsonPreferences : public Preferences
{
public:
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<double> getDouble(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;

    // A decimal that JSON cannot hold (NaN, infinities) is refused.
    [[nodiscard]] bool setString(const QString &key, const QString &value) override;
    [[nodiscard]] bool setInt(const QString &key, qint64 value) override;
    [[nodiscard]] bool setDouble(const QString &key, double value) override;
    [[nodiscard]] bool setBool(const QString &key, bool value) override;
    [[nodiscard]] bool setStringList(const QString &key, const QStringList &value) override;
    [[nodiscard]] bool remove(const QString &key) override;

protected:
    JsonPreferences() = default;

    // Called with the whole document as it would stand after the write of key
    // (a removal included), under the store's lock. The change is kept in
    // memory only when this returns true, so the store never claims a value
    // its backing refused.
    virtual bool persist(const QString &key, const Json &document) = 0;

    // Replaces the document without persisting it (the initial load).
    void setDocument(Json document);

private:
    std::optional<Json> valueOf(const QString &key) const;
    bool write(const QString &key, std::optional<Json> value);

    mutable QMutex m_mutex;
    Json m_document = Json::object();
};

} // namespace bw
