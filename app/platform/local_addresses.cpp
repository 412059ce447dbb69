/*
 * Gathers this machine's addresses as a set of texts while the caller's loop keeps running. The
 * enumerator in force lists them on a background worker under a time limit, and a timeout, an
 * error or an exception ends as one onFailure call and no set.
 */
#include "platform/local_addresses.h"

#include "platform/background.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace bw {

namespace {

class SystemLocalAddressEnumerator final : public LocalAddressEnumerator
{
public:
    Expected<QList<QString>, QString> addresses() override
    {
        const QList<QHostAddress> all = QNetworkInterface::allAddresses();
        // Every working machine has at least its loopback; nothing at all
        // means the listing itself failed.
        if (all.isEmpty())
            return unexpected(QStringLiteral("no interface addresses listed"));
        QList<QString> out;
        out.reserve(all.size());
        for (const QHostAddress &a : all)
            out.append(a.toString());
        return out;
    }
};

} // namespace

LocalAddressEnumerator &localAddressEnumerator()
{
    static SystemLocalAddressEnumerator system;
    return installedLocalAddressEnumerator().currentOr(system);
}

QCoro::Task<std::optional<QSet<QString>>> collectLocalAddresses(LocalAddressFailure onFailure)
{
    // onFailure is empty by default, and calling an empty std::function throws. The parameter
    // lives in the coroutine frame, so the reference holds across the co_await.
    const auto fail = [&onFailure](const QString &error) {
        if (onFailure)
            onFailure(error);
    };
    LocalAddressEnumerator *enumerator = &localAddressEnumerator();
    using Listing = Expected<QList<QString>, QString>;
    const std::optional<Listing> listed = co_await runInBackground(
        [enumerator]() -> Listing {
            try {
                return enumerator->addresses();
            } catch (const std::exception &e) {
                return unexpected(QString::fromUtf8(e.what()));
            } catch (...) {
                return unexpected(QStringLiteral("unknown error"));
            }
        },
        kLocalAddressTimeoutMs);
    // Two layers to unwrap: no outer value means the limit passed, while an error inside means the
    // listing itself failed.
    if (!listed) {
        fail(QStringLiteral("timed out"));
        co_return std::nullopt;
    }
    if (!*listed) {
        fail(listed->error());
        co_return std::nullopt;
    }
    QSet<QString> out(listed->value().cbegin(), listed->value().cend());
    // The set drops duplicates, so loopback addresses already listed are not doubled.
    out.insert(QStringLiteral("127.0.0.1"));
    out.insert(QStringLiteral("::1"));
    co_return out;
}

} // namespace bw
