#pragma once

#include "platform/expected.h"
#include "platform/json.h"

#include <QHash>
#include <QString>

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

    void apply(Json document);
    bool hasDocument() const { return !m_document.is_null(); }
    const Json &document() const { return m_document; }

    // The port of "mixed-port" (7890 when absent).
    int mixedPort() const;
    // Applies a selection map (group -> member); unknown names are skipped.
    void select(const QHash<QString, QString> &selection);
    // An empty text on success, else the reason.
    QString changeProxy(const QString &group, const QString &proxy);

    // {"proxies": {name: ...}, "all": [...]} for getProxies.
    Json proxiesData() const;
    // The proxy and rule providers, as the app reads ExternalProvider.
    Json externalProviders() const;

private:
    QString selectedOf(const Json &group) const;

    Json m_document;
    QHash<QString, QString> m_selected;
};

} // namespace bw::standin
