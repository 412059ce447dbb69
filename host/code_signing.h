#pragma once

#include "process_facts.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw::host {

struct SigningIdentity
{
    QString status;
    std::optional<QString> team;
    std::optional<QString> ident;
    std::optional<QString> cdhash;
};

// How a running process's executable is signed. Every failure is a status
// text naming the failed step and its code; nothing throws.
class CodeSigning
{
public:
    virtual ~CodeSigning() = default;
    virtual SigningIdentity staticSigning(int pid) = 0;
};

// The fixed codes behind the failure texts (see docs/standins.md).
inline constexpr int kSignNoSuchProcess = -67065;
inline constexpr int kSignToolFailed = -67068;
inline constexpr int kSignUnsigned = -67062;

QString noGuest(int code);
QString noStatic(int code);
QString noInfo(int code);

// Lowercase hex, two digits a byte.
QString cdhashText(const QByteArray &bytes);

// Reads what "codesign -dv --verbose=4" prints of an executable: ident,
// team ("not set" is none) and cdhash. Status "ok" once any of them is seen.
SigningIdentity parseCodesignDisplay(const QByteArray &output);

// Runs the codesign tool of the tool folder on the process's executable.
class CodesignToolSigning final : public CodeSigning
{
public:
    // toolDir empty: $BRINDLEWAVE_TOOL_DIR, else the tool folder beside the executable.
    explicit CodesignToolSigning(ProcessTable &table, QString toolDir = QString(), int timeoutMs = 1000);
    SigningIdentity staticSigning(int pid) override;

    static QString defaultToolDir();

private:
    ProcessTable &m_table;
    QString m_toolDir;
    int m_timeoutMs;
};

} // namespace bw::host
