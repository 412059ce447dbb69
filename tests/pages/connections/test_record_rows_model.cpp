// The rows model keeps the view's rows where it can: keyed rows removed,
// inserted and changed in place, a history that lost its oldest rows and
// gained new ones shifted, anything else reset; the result is always the
// new list.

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
    };
    using C = RecordRowsModel::LastChange;
    const Case cases[] = {
        {"keyed: one gone, one new, one changed", "abcd", "aCde", true, C::keyed, 0},
        {"keyed: a reordering resets", "abc", "bac", true, C::reset, 1},
        {"keyed: a moved tail shifts", "abc", "cab", true, C::shifted, 0},
        {"unkeyed: oldest dropped, newest added", "abcd", "cdef", false, C::shifted, 0},
        {"unkeyed: a filtered list resets", "abcd", "bd", false, C::reset, 1},
        {"equal lists change nothing", "abc", "abc", true, C::none, 0},
        {"emptied", "abc", "", false, C::reset, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordRowsModel model({QStringLiteral("v")});
        model.setRows(rows(QString::fromLatin1(c.from), c.keyed));
        int resets = 0;
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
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
    }
}

} // namespace
