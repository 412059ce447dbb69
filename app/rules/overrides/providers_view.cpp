/*
 * Refreshes external providers through the core and replaces a provider's file with one the user
 * picks. Either way the core acts first on the provider by name, then its entry is read back and
 * swapped into the providers list. Refreshing reports problems as text, so that one failure does
 * not stop the others, while uploading throws std::runtime_error. An upload target must pass
 * providerUploadTarget before anything is written.
 */
#include "rules/overrides/providers_view.h"

#include "models/records/app_exception.h"
#include "models/state/app_state_providers.h"
#include "platform/file_picker.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <memory>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace bw {
namespace {

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

// The flag is down again however the refresh ends.
struct UpdatingFlag
{
    UpdatingFlag(ProviderContainer &c, QString key) : container(c), key(std::move(key))
    {
        // The parameter key has been moved from by now and hides the member, hence this->key.
        container.set(isUpdatingProvider(this->key), true);
    }
    ~UpdatingFlag() { container.set(isUpdatingProvider(key), false); }
    ProviderContainer &container;
    QString key;
};

// Runs one refresh and turns an exception into text, so awaiting it from updateAllProviders does
// not throw for a failed provider.
QCoro::Task<> refreshInto(ProviderContainer &container, ProviderCoreOps &core, ExternalProvider provider,
                          std::shared_ptr<QList<ProviderRefreshFailure>> failures)
{
    // Copied first, because provider is moved into the refresh and the name is needed for the
    // failure entry.
    const QString name = provider.name;
    QString message;
    try {
        message = co_await refreshExternalProvider(container, core, std::move(provider));
    } catch (...) {
        message = exceptionText(std::current_exception());
    }
    if (!message.isEmpty())
        failures->append({name, message});
}

QCoro::Task<std::optional<ExternalProvider>> readBack(ProviderCoreOps &core, const QString &name)
{
    auto read = co_await core.getExternalProvider(name);
    if (!read)
        fail(read.error());
    co_return std::move(read.value());
}

bool validUtf8(const QByteArray &bytes, QString &decoded)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on this assignment, so hasError means something only after it.
    decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

enum class Entry { missing, directory, regular, other };

Entry entryAt(const QString &path)
{
    struct stat st {};
    // lstat describes a link itself and not what it points to, which is how a link ends up as
    // other.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::missing;
    if (S_ISLNK(st.st_mode))
        return Entry::other;
    if (S_ISDIR(st.st_mode))
        return Entry::directory;
    if (S_ISREG(st.st_mode))
        return Entry::regular;
    return Entry::other;
}

// The part of target below base, or none when target is not inside it.
std::optional<QString> below(const QString &base, const QString &target)
{
    if (base.isEmpty())
        return std::nullopt;
    // The slash keeps siblings out: with base "/data/app", the path "/data/app2/x" does not match,
    // and "/data/app/x" gives "x".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    if (!target.startsWith(prefix) || target.size() == prefix.size())
        return std::nullopt;
    return target.mid(prefix.size());
}

} // namespace

QString coreDidNotAnswerText() { return QStringLiteral("The core did not answer"); }

QString providerItemKey(const QString &name) { return QStringLiteral("provider_") + name; }

ProviderSections providerSections(const QList<ExternalProvider> &providers)
{
    ProviderSections sections;
    for (const ExternalProvider &p : providers) {
        // A provider of any other type appears in neither section.
        if (p.type == QStringLiteral("Proxy"))
            sections.proxy.append(p);
        else if (p.type == QStringLiteral("Rule"))
            sections.rule.append(p);
    }
    return sections;
}

void replaceProviderEntry(ProviderContainer &container, const std::optional<ExternalProvider> &provider)
{
    if (!provider)
        return;
    // The list is read at the moment of the swap, so refreshes running side by side each keep the
    // entries the others have replaced. A name no longer listed changes nothing.
    const QList<ExternalProvider> &current = container.read(providersProvider);
    for (qsizetype i = 0; i < current.size(); ++i)
        if (current[i].name == provider->name) {
            QList<ExternalProvider> next = current;
            next[i] = *provider;
            container.set(providersProvider, next);
            return;
        }
}

QCoro::Task<QString> refreshExternalProvider(ProviderContainer &container, ProviderCoreOps &core,
                                             ExternalProvider provider)
{
    // Lives in the coroutine frame, so the item shows as updating across all the waits below.
    const UpdatingFlag flag(container, providerItemKey(provider.name));
    // The reply has three cases: none means no answer, text is the core's error, and empty text is
    // success.
    const std::optional<QString> reply = co_await core.updateExternalProvider(provider.name);
    if (!reply)
        co_return coreDidNotAnswerText();
    if (!reply->isEmpty())
        co_return QString(*reply);
    replaceProviderEntry(container, co_await readBack(core, provider.name));
    co_return QString();
}

QCoro::Task<QList<ProviderRefreshFailure>> updateAllProviders(ProviderContainer &container, ProviderCoreOps &core)
{
    // A copy, because the runs replace entries in the provider's list while this loop goes on.
    const QList<ExternalProvider> providers = container.read(providersProvider);
    auto failures = std::make_shared<QList<ProviderRefreshFailure>>();
    // Each run starts at once; the failures list fills as they end.
    std::vector<QCoro::Task<>> runs;
    runs.reserve(size_t(providers.size()));
    for (const ExternalProvider &p : providers)
        runs.push_back(refreshInto(container, core, p, failures));
    // The runs are already under way, so waiting in turn takes about as long as the slowest.
    // Failures stand in the order the runs ended, not in list order.
    for (QCoro::Task<> &run : runs)
        co_await std::move(run);
    // Asked for once after all runs, also when some of them failed.
    core.updateGroupsDebounced();
    co_return QList<ProviderRefreshFailure>(*failures);
}

// Gives the cleaned path to write to, or the text of the refusal. The path must lie below the
// support directory, and what exists of it must be plain directories ending in a regular file.
Expected<QString, QString> providerUploadTarget(const std::optional<QString> &path)
{
    const QString refused = QStringLiteral("The provider's file lies outside the application data: nothing was written");
    if (!path || path->isEmpty() || !QDir::isAbsolutePath(*path))
        return unexpected(refused);
    // Cleaning resolves ".." before the prefix test: "/data/app/../x" becomes "/data/x" and no
    // longer counts as below "/data/app".
    const QString target = QDir::cleanPath(*path);
    const QString base = QDir::cleanPath(Paths::appSupportDir());
    const QString canonicalBase = QDir(base).canonicalPath();
    QString root = base;
    std::optional<QString> rest = below(base, target);
    // The support directory may itself be reached through a link, so a path written in its
    // resolved form is accepted too. The canonical path is empty when the directory does not
    // exist.
    if (!rest && !canonicalBase.isEmpty()) {
        root = canonicalBase;
        rest = below(canonicalBase, target);
    }
    if (!rest)
        return unexpected(refused);
    const QStringList parts = rest->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The walk starts at the root, so only the parts below it are tested. For "providers/a.yaml",
    // "providers" must be a directory and "a.yaml" a regular file.
    QString walked = root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        walked += QLatin1Char('/') + parts[i];
        const Entry entry = entryAt(walked);
        const bool last = i + 1 == parts.size();
        if (entry == Entry::missing)
            break; // nothing below a missing directory can be a link yet
        if (last ? entry != Entry::regular : entry != Entry::directory)
            return unexpected(
                QStringLiteral("The provider's file is not a plain file of the application data: nothing was written"));
    }
    return target;
}

QCoro::Task<> uploadProviderFile(ProviderContainer &container, ProviderCoreOps &core, ExternalProvider provider)
{
    const std::optional<PickedFile> picked = co_await filePicker().pickSingleFile();
    // Cancelling the picker, or a provider without a path, ends quietly and changes nothing.
    if (!picked || !provider.path)
        co_return;
    const auto target = providerUploadTarget(provider.path);
    if (!target)
        fail(target.error());
    const QByteArray bytes = co_await readPickedFile(*picked);
    QString data;
    // Checked before the write, so a file that is not text leaves the present one as it was.
    if (!validUtf8(bytes, data))
        fail(QStringLiteral("The file is not UTF-8 text"));
    // The picked bytes go to disk unchanged; the decoded text is what the core receives next.
    if (const IoResult written = atomicReplace(target.value(), bytes, true); !written)
        fail(written.error);
    const std::optional<QString> reply = co_await core.sideLoadExternalProvider(provider.name, data);
    if (!reply)
        fail(coreDidNotAnswerText());
    if (!reply->isEmpty())
        fail(*reply);
    // Reached only after the core accepted the data, so the list shows the entry as the core now
    // reports it.
    replaceProviderEntry(container, co_await readBack(core, provider.name));
    core.updateGroupsDebounced();
}

} // namespace bw
