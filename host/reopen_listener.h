#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace bw::host {

// Where another copy of the program asks this one to bring its window back:
// a local socket in the user's private runtime folder, named after our pid.
// Only peers running under our own uid are served; each one gets our pid in
// decimal and a line break, then the connection is closed.
class ReopenListener final : public QObject
{
    Q_OBJECT

public:
    explicit ReopenListener(std::function<void()> onReopen, QObject *parent = nullptr);
    ~ReopenListener() override;

    // Listens in <runtimeDir>/brindlewave, which is made 0700 and must be a
    // real folder owned by us. False, with a log line, when it cannot.
    bool listen(const QString &runtimeDir);
    QString socketPath() const;

private:
    void serveNext();

    std::function<void()> m_onReopen;
    QLocalServer *m_server = nullptr;
};

// Makes or checks a folder that only this user may enter; the reason on failure.
QString ensurePrivateFolder(const QString &dir);

} // namespace bw::host
