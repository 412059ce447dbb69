#include "core_forensics_probe.h"

#include "process_sockets.h"

#include <QFile>

#include <cerrno>
#include <sys/utsname.h>

namespace bw::host {

namespace {

constexpr int kMaxExamined = 4096;
constexpr int kMaxCandidates = 4;

QString hostArch()
{
    utsname u{};
    if (::uname(&u) != 0)
        return {};
    return cutChars(QString::fromUtf8(u.machine), 16);
}

QString appArch()
{
#if defined(__aarch64__) || defined(__arm64__)
    return QStringLiteral("arm64");
#elif defined(__x86_64__)
    return QStringLiteral("x86_64");
#else
    return QStringLiteral("unknown");
#endif
}

QString osVersion()
{
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : release.readAll().split('\n')) {
            if (!line.startsWith("PRETTY_NAME="))
                continue;
            QByteArray value = line.mid(12).trimmed();
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return cutChars(QString::fromUtf8(value), 64);
        }
    }
    utsname u{};
    if (::uname(&u) != 0)
        return {};
    return cutChars(QStringLiteral("%1 %2").arg(QString::fromUtf8(u.sysname), QString::fromUtf8(u.release)), 64);
}

bool nameCharOk(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

} // namespace

CoreForensicsProbe::CoreForensicsProbe(ProcessTable &table, CodeSigning &signing, MonotonicMs now, int ownPid)
    : m_table(table), m_signing(signing), m_now(std::move(now)), m_ownPid(ownPid)
{
}

QVariantMap CoreForensicsProbe::envelope(const QString &status, qint64 port) const
{
    int error = 0;
    const auto self = m_table.bsd(m_ownPid, &error);
    const QVariantMap selfMap{{QStringLiteral("pid"), m_ownPid},
                              {QStringLiteral("ruid"), self ? qint64(self->ruid) : 0},
                              {QStringLiteral("start_tvsec"), self ? qint64(self->startSec) : 0},
                              {QStringLiteral("start_tvusec"), self ? qint64(self->startUsec) : 0}};
    return {{QStringLiteral("schema_version"), 1},
            {QStringLiteral("status"), status},
            {QStringLiteral("budget_exhausted"), false},
            {QStringLiteral("elapsed_ms"), 0.0},
            {QStringLiteral("host_arch"), hostArch()},
            {QStringLiteral("app_arch"), appArch()},
            {QStringLiteral("app_translated"), false},
            {QStringLiteral("os_version"), osVersion()},
            {QStringLiteral("config_port"), port},
            {QStringLiteral("self"), selfMap},
            {QStringLiteral("candidate_count"), 0},
            {QStringLiteral("candidates"), QVariantList()}};
}

bool CoreForensicsProbe::argumentsPass(qint64 port, const QStringList &names)
{
    if (port < 1 || port > 65535)
        return false;
    if (names.isEmpty() || names.size() > kMaxCandidates)
        return false;
    for (const QString &name : names) {
        if (name.isEmpty() || cutChars(name, 64) != name)
            return false;
        for (char c : name.toUtf8())
            if (!nameCharOk(c))
                return false;
    }
    return true;
}

PidListRead CoreForensicsProbe::allPids()
{
    PidListRead out;
    int total = 0;
    int error = 0;
    // Sized first, then read with a quarter more and some slack; a list that
    // fills that room may have missed processes.
    m_table.listPids(0, &total, &error);
    if (error != 0 || total < 1) {
        out.status = QStringLiteral("denied");
        out.error = error != 0 ? error : ESRCH;
        return out;
    }
    const int capacity = total + total / 4 + 64;
    int returned = 0;
    const QList<int> read = m_table.listPids(capacity, &returned, &error);
    if (error != 0 || returned < 1) {
        out.status = QStringLiteral("denied");
        out.error = error != 0 ? error : ESRCH;
        return out;
    }
    for (int pid : read)
        if (pid > 0)
            out.pids.append(pid);
    out.status = capacity > returned ? QStringLiteral("complete") : QStringLiteral("partial");
    return out;
}

QVariantMap CoreForensicsProbe::buildCandidate(int pid, const PathRead &path, const QString &comm,
                                               const BudgetSpent &spent, const AppLink *link, bool *ours)
{
    int firstError = 0;
    const auto first = m_table.bsd(pid, &firstError);
    const SocketRead sockets = readSockets(m_table, pid, spent);
    if (link && ours)
        *ours = holdsAppLink(sockets.records, link->ends, link->port);
    const SigningIdentity sign =
        spent() ? SigningIdentity{QStringLiteral("skipped_budget"), {}, {}, {}} : m_signing.staticSigning(pid);
    int secondError = 0;
    const auto second = m_table.bsd(pid, &secondError);
    const PathRead again = m_table.path(pid);
    const bool changed = !first || !second || first->startSec != second->startSec ||
                         first->startUsec != second->startUsec || again.path != path.path;

    QVariantMap m;
    m.insert(QStringLiteral("pid"), pid);
    m.insert(QStringLiteral("path"), cutChars(path.path, 256));
    m.insert(QStringLiteral("path_status"), path.path.isEmpty() ? QStringLiteral("denied") : QStringLiteral("ok"));
    if (path.path.isEmpty() && path.error != 0)
        m.insert(QStringLiteral("path_errno"), path.error);
    m.insert(QStringLiteral("comm"), cutChars(comm, 32));
    m.insert(QStringLiteral("identity_changed"), changed);
    m.insert(QStringLiteral("socket_status"), sockets.status);
    m.insert(QStringLiteral("socket_failure_count"), sockets.failCount);
    if (sockets.fdListErrno != 0)
        m.insert(QStringLiteral("fd_list_errno"), sockets.fdListErrno);
    if (sockets.firstErrno != 0)
        m.insert(QStringLiteral("socket_first_errno"), sockets.firstErrno);
    if (!first) {
        m.insert(QStringLiteral("identity_status"),
                 firstError == ESRCH ? QStringLiteral("gone") : QStringLiteral("unverifiable"));
        if (firstError != 0)
            m.insert(QStringLiteral("bsd_errno"), firstError);
    } else {
        m.insert(QStringLiteral("identity_status"), changed ? QStringLiteral("changed") : QStringLiteral("ok"));
        m.insert(QStringLiteral("ruid"), qint64(first->ruid));
        m.insert(QStringLiteral("uid"), qint64(first->uid));
        m.insert(QStringLiteral("ppid"), qint64(first->ppid));
        m.insert(QStringLiteral("start_tvsec"), qint64(first->startSec));
        m.insert(QStringLiteral("start_tvusec"), qint64(first->startUsec));
        m.insert(QStringLiteral("pbi_status_pre"), qint64(first->status));
    }
    if (second)
        m.insert(QStringLiteral("pbi_status_post"), qint64(second->status));
    m.insert(QStringLiteral("sign_status"), cutChars(sign.status, 64));
    if (sign.team)
        m.insert(QStringLiteral("sign_team"), cutChars(*sign.team, 128));
    if (sign.ident)
        m.insert(QStringLiteral("sign_ident"), cutChars(*sign.ident, 128));
    if (sign.cdhash)
        m.insert(QStringLiteral("sign_cdhash"), cutChars(sign.cdhash->toLower(), 128));
    addSocketLists(m, sockets.records);
    return m;
}

QVariantMap CoreForensicsProbe::probe(qint64 port, const QStringList &names, const QList<int> &guiPids,
                                      double budgetStart)
{
    if (!argumentsPass(port, names))
        return envelope(QStringLiteral("bad_args"), port);
    const double deadline = budgetStart + kForensicsBudgetMs;
    const BudgetSpent spent = [this, deadline] { return m_now() >= deadline; };

    QVariantMap reply = envelope(QStringLiteral("ok"), port);
    const GuiSockets gui = collectGuiSockets(m_table, guiPids, spent);
    reply.insert(QStringLiteral("gui_unix_sockets"), gui.entries);
    reply.insert(QStringLiteral("gui_scan_status"), gui.status);
    reply.insert(QStringLiteral("any_gui_handle_nonzero"), gui.anyHandleNonzero);
    reply.insert(QStringLiteral("sibling_gui_count"), guiPids.isEmpty() ? 0 : int(guiPids.size() - 1));

    if (spent()) {
        reply.insert(QStringLiteral("status"), QStringLiteral("partial"));
        reply.insert(QStringLiteral("budget_exhausted"), true);
        reply.insert(QStringLiteral("count_is_lower_bound"), true);
        reply.insert(QStringLiteral("candidate_count"), 0);
        reply.insert(QStringLiteral("elapsed_ms"), m_now() - budgetStart);
        return reply;
    }

    const PidListRead list = allPids();
    reply.insert(QStringLiteral("pid_scan_status"), list.status);
    if (list.error != 0)
        reply.insert(QStringLiteral("pid_scan_errno"), list.error);
    bool lowerBound = list.status != QLatin1String("complete");

    // The app's own core is always among the candidates kept: the first
    // place is its, and a fifth match ends the walk only once it is found.
    const AppLink link{guiEndsOf(gui), int(port)};
    bool ownKept = false;
    QVariantList candidates;
    int examined = 0;
    int pathDenied = 0;
    for (int pid : list.pids) {
        if (spent()) {
            reply.insert(QStringLiteral("status"), QStringLiteral("partial"));
            reply.insert(QStringLiteral("budget_exhausted"), true);
            lowerBound = true;
            break;
        }
        if (examined >= kMaxExamined) {
            lowerBound = true;
            break;
        }
        const PathRead path = m_table.path(pid);
        QString name;
        QString comm;
        if (!path.path.isEmpty()) {
            name = path.path.mid(path.path.lastIndexOf(QLatin1Char('/')) + 1);
        } else {
            ++pathDenied;
            int error = 0;
            if (const auto rec = m_table.bsd(pid, &error)) {
                comm = proc_text::cstrN(rec->comm.constData(), std::min<qsizetype>(rec->comm.size(), 16));
                name = comm;
            }
        }
        if (!name.isEmpty() && names.contains(name)) {
            if (candidates.size() >= kMaxCandidates) {
                reply.insert(QStringLiteral("candidates_truncated"), true);
                lowerBound = true;
                ++examined;
                if (ownKept)
                    break;
                if (!holdsAppLink(readSockets(m_table, pid, spent).records, link.ends, link.port))
                    continue;
                // Ours takes the place of the last of the others.
                candidates.removeLast();
                candidates.prepend(buildCandidate(pid, path, comm, spent));
                ownKept = true;
                break;
            }
            bool ours = false;
            QVariantMap candidate = buildCandidate(pid, path, comm, spent, &link, &ours);
            if (ours && !ownKept) {
                candidates.prepend(std::move(candidate));
                ownKept = true;
            } else {
                candidates.append(std::move(candidate));
            }
        }
        ++examined;
    }
    reply.insert(QStringLiteral("pids_scanned"), examined);
    reply.insert(QStringLiteral("path_denied_count"), pathDenied);
    reply.insert(QStringLiteral("count_is_lower_bound"), lowerBound);
    reply.insert(QStringLiteral("candidate_count"), int(candidates.size()));
    reply.insert(QStringLiteral("candidates"), candidates);
    reply.insert(QStringLiteral("elapsed_ms"), m_now() - budgetStart);
    if (spent()) {
        reply.insert(QStringLiteral("status"), QStringLiteral("partial"));
        reply.insert(QStringLiteral("budget_exhausted"), true);
    }
    return reply;
}

} // namespace bw::host
