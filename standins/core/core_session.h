#pragma once

#include "core_document.h"
#include "core_faults.h"
#include "mixed_port.h"

#include "core/core_line_reader.h"
#include "platform/json.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLocalSocket;

namespace bw::standin {

struct SessionOptions
{
    QString socketPath;
    // Fixed by BRINDLEWAVE_CORE_HOME, else taken from initClash's "home-dir".
    QString homeDir;
    // The getIsInit reply's "caps"; null answers with a plain boolean.
    Json caps = Json{{"handoff", Json::array({2})}, {"vault", Json::array({1})}};
    bool allowRemote = false;
    // The names this run maps to loopback (BRINDLEWAVE_CORE_HOST_RULES),
    // which the mixed port resolves.
    QString hostRules;
    // What a delay test of a URL this stand-in does not dial itself (not
    // plain HTTP, or off this machine) measures instead, so a run by hand
    // with the app's default test URL sees lines answer
    // (BRINDLEWAVE_CORE_TEST_URL); empty answers -1 for such URLs.
    QString unreachableTestUrl;
    CoreFaults faults;
    // A document to run from the start, for tests on their own loop; null
    // waits for the app's setupConfig.
    Json document;
    // When set, every applied document's CoreDocument::summary is appended
    // to this file as one JSON line (BRINDLEWAVE_CORE_APPLIED_LOG).
    QString appliedLog;
};

// One run of the stand-in core: it connects to the app's socket, reads one
// JSON request a line and answers it the way the app expects the core to.
class CoreSession final : public QObject
{
    Q_OBJECT

public:
    // The size of a geo data file updateGeoData writes.
    static constexpr int kGeoFileSize = 4096;

    explicit CoreSession(SessionOptions options, QObject *parent = nullptr);
    ~CoreSession() override;

    // Connects; false when the socket cannot be reached.
    bool start();

signals:
    void finished(int exitCode);

private:
    struct Reply
    {
        Json data;
        std::optional<int> code;
        // The data already as JSON text, sent in place of data.
        std::optional<std::string> dataText;
    };

    void onLine(const QString &line);
    void handle(const QString &method, const Json &data, const QString &id);
    // Nothing: the answer comes later (asyncTestDelay).
    void sendText(const QString &method, const std::string &dataText, const QString &id,
                  std::optional<int> code = std::nullopt);
    std::optional<Reply> answer(const QString &method, const Json &data, const QString &id);
    void send(const QString &method, const Json &data, const QString &id, std::optional<int> code = std::nullopt);
    void pushEvent(const char *type, const Json &data);
    void pushLog(const QString &level, const QString &payload);
    Json wrongTypeFor(const QString &method) const;

    Reply setupConfig(const Json &data);
    // Keeps a document no longer needed until the answer is written.
    void releaseLater(Json document);
    void releaseSpentOnceWritten();
    // Appends the document's summary to the applied log, when one is set.
    void recordApplied(const Json &document) const;
    // Reads what getConfig or validateConfig names: a path or a vault descriptor.
    Expected<Json, QString> readNamed(const Json &data) const;
    void testDelay(const Json &data, const QString &id);
    QString homePath(const QString &name) const;
    // The forwarded connections plus the extra ones the faults list and no
    // close has ended yet; extra ids are "extra-<address>-<n>".
    Json connectionsWithExtras() const;
    // Extra connection id -> its source address.
    QHash<QString, QString> extraConnectionIds() const;
    // Deletes a file or directory inside the home, never through a link;
    // empty on success (also when nothing was there), else the reason.
    QString deleteInsideHome(const QString &path) const;
    // Writes a new file of kGeoFileSize bytes for one of the four geo data
    // names in the home; empty on success, else the reason.
    QString rewriteGeoFile(const QString &name) const;

    SessionOptions m_options;
    QLocalSocket *m_socket = nullptr;
    std::unique_ptr<CoreLineReader> m_reader;
    CoreDocument m_document;
    MixedPort *m_port = nullptr;
    bool m_initialised = false;
    bool m_logging = false;
    QString m_handoffSession;
    qint64 m_handoffGen = 0;
    QSet<QString> m_closedExtras;
    std::vector<Json> m_spent;
    QDateTime m_startedAt = QDateTime::currentDateTimeUtc();
};

} // namespace bw::standin
