#pragma once

#include "platform/replaceable.h"

#include <QString>

#include <optional>

namespace bw {

// The platform's secret store: secrets never go into the preferences.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // False when no secret service answers on this machine.
    virtual bool isAvailable() const = 0;
    virtual std::optional<QString> read(const QString &service, const QString &account) const = 0;
    [[nodiscard]] virtual bool save(const QString &service, const QString &account, const QString &secret) = 0;
    [[nodiscard]] virtual bool remove(const QString &service, const QString &account) = 0;
};

CredentialStore &credentialStore();
// The installed store (not owned); empty means the default one.
inline Replaceable<CredentialStore *> &installedCredentialStore() { return processWideSlot<CredentialStore *>(); }

} // namespace bw
