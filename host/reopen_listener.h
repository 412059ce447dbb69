#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace bw::host {

// Where another copy of the program asks this one to bring its window back:
// a local socket in the user's private runtime folder, named after our pid.
// Only peers running under our own uid are served. A peer first says what it
// asks in one line, "reopen" or "link <app link>" (the link a second start
// was given, opened here); a peer that says nothing within kRequestLineMs
// asks a plain reopen. Each one then gets our pid in decimal and a line
// break, and the connection is closed.
class ReopenListener final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRequestLineMs = 300;

    explicit ReopenListener(std::function<void()> onReopen, QObject *parent = nullptr);
    // Gets the link of a "link" request, before the reopen.
    void setLinkHandler(std::function<void(const QString &link)> onLink) { m_onLink = std::move(onLink); }
    ~ReopenListener() override;

    // Listens in <runtimeDir>/brindlewave, which is made 0700 and must be a
    // real folder owned by us. False, with a log line, when it cannot.
    bool listen(const QString &runtimeDir);
    QString socketPath() const;

private:
    void serveNext();
    void answer(QLocalSocket *socket);

    std::function<void()> m_onReopen;
    std::function<void(const QString &link)> m_onLink;
    QLocalServer *m_server = nullptr;
};

// Makes or checks a folder that only this user may enter; the reason on failure.
QString ensurePrivateFolder(const QString &dir);

} // namespace bw::host
