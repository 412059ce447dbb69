#pragma once

// Which other proxy programs are running: the process list as ps prints it,
// matched against a fixed table of products. Every failure reads as "none
// found", so a wedged or missing ps never holds a scan up.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr qint64 kProcessListLimitMs = 2000;
inline constexpr int kSquashedLogLength = 200;

// Newlines to blanks, trimmed, cut to 200 characters and "…".
QString squashForLog(const QString &text);

// One lower-cased base name per listed command, in the order printed; the
// header line and empty lines skipped. Duplicates stay.
QStringList parsePsCommands(const QString &output);

// The distinct products, sorted, whose table entry names one of the processes
// exactly (lower-cased); our own executables never count.
QStringList matchRivalApps(const QStringList &processNames);

struct RunningProcesses
{
    QStringList names;
    bool ok = false;
};

// ps -eo comm within 2 s; every failure is logged and gives ok false and no
// names.
QCoro::Task<RunningProcesses> listRunningProcesses();

// The rival products that run now; empty on any failure.
QCoro::Task<QStringList> detectRunningConflicts();

} // namespace bw
