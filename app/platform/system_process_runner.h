#pragma once

#include "platform/process_runner.h"

namespace bw {

// Runs children with QProcess. Each child leads its own process group, so a
// time-out reaches the tools it started too and none is left holding on.
class SystemProcessRunner final : public ProcessRunner
{
public:
    SystemProcessRunner() = default;
    SystemProcessRunner(const SystemProcessRunner &) = delete;
    SystemProcessRunner &operator=(const SystemProcessRunner &) = delete;

    QCoro::Task<ProcessResult> run(ProcessRequest request) override;
    std::optional<qint64> startDetached(const QString &program, const QStringList &arguments,
                                        const QString &workingDirectory = {}) override;
};

} // namespace bw
