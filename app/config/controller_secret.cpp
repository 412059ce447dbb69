/*
 * Hands out one secret for the core's control API, taken from memory, then from the credential
 * store, and otherwise freshly generated and remembered for the life of the object.
 */
#include "config/controller_secret.h"

#include "models/records/app_log.h"
#include "platform/crypto.h"

#include <memory>

namespace bw {

namespace {
constexpr qsizetype kSecretHexDigits = 64;

bool usable(const std::optional<QString> &stored)
{
    // A stored value shorter than 32 characters counts as missing, so secret() generates a new one
    // and tries to save it under the same account.
    return stored && stored->size() >= 32;
}
} // namespace

QString ControllerSecret::secret()
{
    if (m_secret)
        return *m_secret;
    const QString service = QString::fromLatin1(kService);
    const QString account = QString::fromLatin1(kAccount);
    if (m_store.isAvailable()) {
        const auto stored = m_store.read(service, account);
        if (usable(stored)) {
            m_secret = *stored;
            return *m_secret;
        }
    }
    const QString made = crypto::randomHex(kSecretHexDigits);
    if (!m_store.isAvailable() || !m_store.save(service, account, made))
        appLog(QStringLiteral("[controller-secret] credential store refused the secret; using one for this run only"),
               LogLevel::warning);
    m_secret = made;
    return made;
}

void ControllerSecret::applyTo(Json &coreConfig)
{
    coreConfig["secret"] = secret().toStdString();
}

namespace {
std::unique_ptr<ControllerSecret> &instance()
{
    static std::unique_ptr<ControllerSecret> s;
    return s;
}
} // namespace

ControllerSecret &controllerSecret()
{
    auto &s = instance();
    if (!s)
        s = std::make_unique<ControllerSecret>(credentialStore());
    return *s;
}

// References obtained earlier from controllerSecret() dangle after this; the next call builds a
// new instance over credentialStore().
void resetControllerSecret() { instance().reset(); }

} // namespace bw
