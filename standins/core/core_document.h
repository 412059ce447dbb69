#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QHash>
#include <QString>

#include <string>
#include <vector>

namespace bw::standin {

// The configuration the stand-in core runs: what it read from the fixed file
// or a hand-off pack, and the selections made on its groups since.
class CoreDocument final
{
public:
    // Reads a Clash-format YAML text; the document must be a map.
    static Expected<Json, QString> parseYaml(const QByteArray &yaml);
    // A plaintext YAML file.
    static Expected<Json, QString> readFile(const QString &path);
    // A sealed pack ("gzip-aesgcm-v1") at path, opened with the base64 key.
    static Expected<Json, QString> readPack(const QString &path, const QString &base64Key);
    // A hand-off or vault file name as the app makes them: a plain name, never a path.
    static bool isSafePackName(const QString &name);
    // What a test needs to see of an applied document, without its secrets:
    // {"proxies": [{name, type, server, port, dialer-proxy?}], "proxy-groups":
    // [{name, type, proxies}], "proxy-providers": [name...]}, every text as
    // the document wrote it.
    static Json summary(const Json &document);

    // Runs the document from now on; the one it replaces, for the caller to
    // let go of when it suits (a large tree costs some time to free).
    Json apply(Json document);
    bool hasDocument() const { return !m_document.is_null(); }
    const Json &document() const { return m_document; }

    // The port of "mixed-port" (7890 when absent).
    int mixedPort() const;
    // The document's top-level settings of one value each (texts, numbers,
    // truth values), its controller "secret" left out, texts as written.
    Json scalarSettings() const;
    // Applies a selection map (group -> member); unknown names are skipped.
    void select(const QHash<QString, QString> &selection);
    // An empty text on success, else the reason.
    QString changeProxy(const QString &group, const QString &proxy);

    // {"proxies": {name: ...}, "all": [...]} for getProxies.
    Json proxiesData() const;
    // The same as JSON text, the bytes of proxiesData().dump(), written
    // without building the tree: at tens of thousands of proxies the tree
    // cost more to build and free than the text to write.
    std::string proxiesDataText() const;
    // The proxy and rule providers, as the app reads ExternalProvider. A
    // provider's "update-at" is when the document was applied or the
    // provider last updated or side-loaded; "count" what its side-loaded
    // data holds (0 before).
    Json externalProviders() const;
    // Renews the provider's update time; empty on success, else the reason.
    QString updateProvider(const QString &name);
    // Keeps the data as the provider's content and counts its entries (the
    // items of a "proxies" or "payload" list, else the lines that are
    // neither blank nor comments); empty on success, else the reason.
    QString sideLoadProvider(const QString &name, const QString &data);
    // The side-loaded content of a provider, if any.
    QString providerData(const QString &name) const { return m_providers.value(name).data; }

private:
    // One entry of the getProxies reply; a group's members, test URL and
    // the rest point into the document.
    struct ReplyEntry
    {
        std::string key;
        std::string type;
        bool group = false;
        const Json *members = nullptr;
        std::string now;
        bool hidden = false;
        const Json *testUrl = nullptr;
        std::string icon;
    };
    std::vector<ReplyEntry> replyEntries() const;

    QString selectedOf(const Json &group) const;

    bool hasProvider(const QString &name) const;

    struct ProviderState
    {
        QString updatedAt;
        qint64 count = 0;
        QString data;
    };

    Json m_document;
    QHash<QString, QString> m_selected;
    QString m_appliedAt;
    QHash<QString, ProviderState> m_providers;
};

} // namespace bw::standin
