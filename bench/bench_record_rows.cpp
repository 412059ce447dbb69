// A poll of the connections list at 10,000 and 50,000 rows: the rows model
// takes the next list, where connections have closed all through it and new
// ones opened all through it, and then the list before it again, each told
// to the views as removals, insertions and changes. Beside it the least any
// keyed change does: an index of the next list's keys and a model reset.

#include "bench_pairs.h"

#include "pages/connections/record_rows_model.h"

#include <QAbstractListModel>
#include <QHash>

#include <benchmark/benchmark.h>

namespace {

bw::RecordRow benchConnectionRow(int id)
{
    const QString key = QStringLiteral("conn-%1").arg(id, 8, 10, QLatin1Char('0'));
    QVariantMap fields;
    fields.insert(QStringLiteral("id"), key);
    fields.insert(QStringLiteral("title"), QStringLiteral("host-%1.example.com:443").arg(id));
    fields.insert(QStringLiteral("process"), QStringLiteral("browser"));
    return bw::RecordRow{key, fields};
}

struct BenchPollLists
{
    QList<bw::RecordRow> before;
    QList<bw::RecordRow> after;
};

// After the poll one row in twenty has closed and a new one opened after
// every tenth, so the changes are scattered over the whole list.
const BenchPollLists &benchPollLists(int rows)
{
    static QHash<int, BenchPollLists> made;
    auto it = made.find(rows);
    if (it != made.end())
        return *it;
    BenchPollLists lists;
    int fresh = rows;
    for (int i = 0; i < rows; ++i) {
        lists.before.append(benchConnectionRow(i));
        if (i % 20 != 7)
            lists.after.append(benchConnectionRow(i));
        if (i % 10 == 3)
            lists.after.append(benchConnectionRow(fresh++));
    }
    return *made.insert(rows, std::move(lists));
}

void BM_ConnectionRowsPoll(benchmark::State &state)
{
    const BenchPollLists &lists = benchPollLists(int(state.range(0)));
    bw::RecordRowsModel model({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("process")});
    model.setRows(lists.before);
    for (auto _ : state) {
        model.setRows(lists.after);
        model.setRows(lists.before);
        if (model.lastChange() != bw::RecordRowsModel::LastChange::keyed) {
            state.SkipWithError("the poll was not applied row by row");
            break;
        }
    }
}

class BenchResetRows final : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    void reset(const QList<bw::RecordRow> &next)
    {
        QHash<QString, int> keys;
        keys.reserve(next.size());
        for (int i = 0; i < next.size(); ++i)
            keys.insert(next.at(i).key, i);
        benchmark::DoNotOptimize(keys);
        beginResetModel();
        m_rows = next;
        endResetModel();
    }

private:
    QList<bw::RecordRow> m_rows;
};

void BM_ConnectionRowsReset(benchmark::State &state)
{
    const BenchPollLists &lists = benchPollLists(int(state.range(0)));
    BenchResetRows model;
    model.reset(lists.before);
    for (auto _ : state) {
        model.reset(lists.after);
        model.reset(lists.before);
    }
}

} // namespace

BENCHMARK(BM_ConnectionRowsPoll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectionRowsReset)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(connectionRows10k, "connection rows poll 10k", "BM_ConnectionRowsPoll/10000",
              "BM_ConnectionRowsReset/10000", 16.0);
BW_BENCH_PAIR(connectionRows50k, "connection rows poll 50k", "BM_ConnectionRowsPoll/50000",
              "BM_ConnectionRowsReset/50000", 6.0);
BW_BENCH_GROWTH(connectionRows, "connection rows poll 50k / 10k", "connection rows poll 10k",
                "connection rows poll 50k", 1.2);
