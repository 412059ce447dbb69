// The rows model keeps the view's rows where it can: keyed rows removed,
// inserted and changed in place, a history that lost its oldest rows and
// gained new ones shifted, anything else reset; the result is always the
// new list. A view that follows the signals step by step ends on the same
// rows, each run of new or gone rows told as one range.

#include "pages/connections/record_rows_model.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

QList<RecordRow> rows(const QString &letters, bool keyed)
{
    QList<RecordRow> out;
    for (const QChar c : letters) {
        const QString name(c.toLower());
        // An upper-case letter is its row with a changed field.
        out.append(RecordRow{keyed ? name : QString(), {{QStringLiteral("v"), c.isUpper() ? name + "!" : name}}});
    }
    return out;
}

QStringList shownValues(const RecordRowsModel &model, int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out.append(model.data(model.index(i), Qt::UserRole + 1).toString());
    return out;
}

// What a view holds if it reads the rows only when told they came or changed.
struct FollowingView
{
    explicit FollowingView(RecordRowsModel &model)
    {
        rows = shownValues(model, 0, model.rowCount() - 1);
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            ++ranges;
            const QStringList added = shownValues(model, first, last);
            for (int i = 0; i < added.size(); ++i)
                rows.insert(first + i, added.at(i));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex &, int first, int last) {
            ++ranges;
            rows.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
            const QStringList now = shownValues(model, from.row(), to.row());
            for (int i = 0; i < now.size(); ++i)
                rows[from.row() + i] = now.at(i);
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [&] { rows = shownValues(model, 0, model.rowCount() - 1); });
    }
    QStringList rows;
    int ranges = 0;
};

TEST(RecordRowsModel, AppliesTheSmallestChangeItCanAndEndsOnTheNewList)
{
    struct Case
    {
        const char *name;
        const char *from;
        const char *to;
        bool keyed;
        RecordRowsModel::LastChange expected;
        int resets;
        int ranges; // insertions and removals told
    };
    using C = RecordRowsModel::LastChange;
    const Case cases[] = {
        {"keyed: one gone, one new, one changed", "abcd", "aCde", true, C::keyed, 0, 2},
        {"keyed: new rows between kept ones, gone ones and changed ones", "abcdef", "gaBhicF", true, C::keyed, 0, 3},
        {"keyed: every kept row changed, new ones at both ends", "abc", "xyABCz", true, C::keyed, 0, 2},
        {"keyed: a reordering resets", "abc", "bac", true, C::reset, 1, 0},
        {"keyed: a key given twice resets", "abc", "abB", true, C::reset, 1, 0},
        {"keyed: a moved tail shifts", "abc", "cab", true, C::shifted, 0, 2},
        {"unkeyed: oldest dropped, newest added", "abcd", "cdef", false, C::shifted, 0, 2},
        {"unkeyed: a filtered list resets", "abcd", "bd", false, C::reset, 1, 0},
        {"equal lists change nothing", "abc", "abc", true, C::none, 0, 0},
        {"emptied", "abc", "", false, C::reset, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordRowsModel model({QStringLiteral("v")});
        model.setRows(rows(QString::fromLatin1(c.from), c.keyed));
        int resets = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        FollowingView view(model);
        model.setRows(rows(QString::fromLatin1(c.to), c.keyed));
        EXPECT_EQ(model.lastChange(), c.expected);
        EXPECT_EQ(resets, c.resets);
        EXPECT_EQ(model.rows(), rows(QString::fromLatin1(c.to), c.keyed));
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown.append(model.data(model.index(i), Qt::UserRole + 1).toString());
        QStringList wanted;
        for (const RecordRow &r : rows(QString::fromLatin1(c.to), c.keyed))
            wanted.append(r.fields.value(QStringLiteral("v")).toString());
        EXPECT_EQ(shown, wanted);
        EXPECT_EQ(view.rows, wanted);
        EXPECT_EQ(view.ranges, c.ranges);
    }
}

} // namespace
