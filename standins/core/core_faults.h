#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace bw::standin {

// Faults the stand-in core can be told to show, so tests can drive the app's
// failure paths against a real process. Read from BRINDLEWAVE_CORE_FAULTS
// (entries separated by commas) and, when BRINDLEWAVE_CORE_CONTROL names a
// file, from that file (one entry a line) before every request, so a test can
// change them while the core runs. An entry is a knob, optionally "=" and an
// action name, optionally ":" and milliseconds:
//   no-connect                 never connect to the app
//   late-reply=getIsInit:3000  answer that action 3 s late
//   no-reply=setupConfig       never answer that action
//   overlong-reply=getIsInit   answer that action with one line past the
//                              app's line cap, without a line end
//   wrong-types=getProxies     answer with data of the wrong type
//   crash-event[=action]       push a crash event (at connect, or on that action)
//   close-socket[=action]      close the connection (at connect, or on that action)
//   exit[=action]              exit with status 3 (at connect, or on that action)
//   linger                     ignore SIGTERM and stay up after the link closes
//   provider-error=<provider>  answer updateExternalProvider for that provider
//                              with "stand-in update of <provider> failed"
//   geo-error=<file name>      answer updateGeoData for that geo file
//                              with "stand-in update of <file name> failed"
//   extra-connections=192.168.1.20:3
//                              list 3 more connections from that source
//                              address (1 without a count; an IPv6 address
//                              in brackets: [fd00::5]:2), so devices of a
//                              local network seem to use the proxy
//   dead-proxy=<name>          asyncTestDelay of that proxy answers -1 at once
//   silent-proxy=<name>        asyncTestDelay of that proxy is never answered
//   proxy-delay=<name>:<ms>    asyncTestDelay of that proxy answers ms at once
//                              (the name is all up to the last colon)
class CoreFaults final
{
public:
    static CoreFaults fromEnvironment();
    static CoreFaults parse(const QString &text);
    // The environment's faults plus the control file's current ones.
    CoreFaults current() const;

    bool noConnect() const { return m_atConnect.contains(QStringLiteral("no-connect")); }
    bool atConnect(const QString &knob) const { return m_atConnect.contains(knob); }
    bool onAction(const QString &knob, const QString &action) const;
    // The delay of a late reply for the action, if any.
    std::optional<int> lateReplyMs(const QString &action) const;
    // Source address -> number of extra connections listed from it.
    QHash<QString, int> extraConnections() const;
    // What a delay test of the proxy is told to do instead of measuring.
    struct ProxyVerdict
    {
        enum Kind { measure, dead, silent, fixed } kind = measure;
        int delayMs = 0;
    };
    ProxyVerdict proxyVerdict(const QString &proxy) const;

private:
    void add(const QString &entry);
    void addExtraConnections(const QString &value);

    QString m_controlFile;
    QHash<QString, bool> m_atConnect;
    // knob -> action -> milliseconds (0 when none was given)
    QHash<QString, QHash<QString, int>> m_byAction;
};

} // namespace bw::standin
