#pragma once

// The quick-fill card's form: a vendor's one-line address is read into host,
// port, credentials and protocol for the user to check, then written as node
// YAML into the chain page's paste editor. Saving still goes through the page.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bw {

class ChainProxyQuickFillModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString line READ line WRITE setLine NOTIFY changed)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    // "socks5", "http", or "" while none is chosen.
    Q_PROPERTY(QString protocol READ protocolText WRITE setProtocolText NOTIFY changed)
    Q_PROPERTY(bool tls READ tls WRITE setTls NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString status READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)

public:
    // Where "填入下方" puts the YAML: the page's fillEditorFromQuickFill.
    using EditorFill = std::function<void(const QString &yaml)>;

    explicit ChainProxyQuickFillModel(QObject *parent = nullptr) : QObject(parent) {}

    void setEditorFill(EditorFill fill) { m_fill = std::move(fill); }

    QString line() const { return m_line; }
    // Line breaks typed or pasted become spaces: the field holds one line.
    void setLine(const QString &text);
    QString host() const { return m_host; }
    void setHost(const QString &text);
    QString port() const { return m_port; }
    void setPort(const QString &text);
    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    std::optional<QString> protocol() const { return m_protocol; }
    QString protocolText() const { return m_protocol.value_or(QString()); }
    // Anything but "socks5" or "http" chooses none.
    void setProtocolText(const QString &protocol);
    bool tls() const { return m_tls; }
    void setTls(bool tls);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    Q_INVOKABLE void toggleExpanded() { setExpanded(!m_expanded); }

    bool hasStatus() const { return m_status.has_value(); }
    std::optional<QString> status() const { return m_status; }
    QString statusText() const { return m_status.value_or(QString()); }
    bool statusIsError() const { return m_statusIsError; }
    void setStatus(const QString &text, bool isError);

    // Reads the line into the form, or shows why it cannot.
    Q_INVOKABLE void smartParseExitLine();
    // Builds the YAML from the form and hands it to the page; a refusal
    // shows in the status line and hands nothing.
    Q_INVOKABLE void fillYamlFromQuickForm();

signals:
    void changed();

private:
    template <typename T>
    void assign(T &field, T value);

    EditorFill m_fill;
    QString m_line;
    QString m_host;
    QString m_port;
    QString m_username;
    QString m_password;
    std::optional<QString> m_protocol;
    bool m_tls = false;
    bool m_expanded = false;
    std::optional<QString> m_status;
    bool m_statusIsError = false;
};

} // namespace bw
