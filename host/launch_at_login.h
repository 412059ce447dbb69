#pragma once

#include <QString>

namespace bw::host {

// Whether the desktop opens the program when the user logs in. The system may
// refuse a change without saying so; isEnabled() then tells what is in force.
class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin() = default;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// The XDG autostart entry <configHome>/autostart/brindlewave.desktop.
class XdgAutostartEntry final : public LaunchAtLogin
{
public:
    // configHome: $XDG_CONFIG_HOME or its default; executable: what Exec starts.
    XdgAutostartEntry(QString configHome, QString executable);

    // From the environment and the running executable.
    static QString defaultConfigHome();

    QString entryPath() const;
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    QString m_configHome;
    QString m_executable;
};

// The Exec value that starts exactly `program`, quoted by the Desktop Entry
// rules and then escaped as a desktop-file string.
QString desktopExecValue(const QString &program);

} // namespace bw::host
