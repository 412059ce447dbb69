// The icons the screens name, against the icon font scripts/setup installs:
// a codepoint or ligature the font lacks draws an empty box, a stray glyph or
// the name's letters.

#include "settings/core_setting_item.h"
#include "support/build_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace bw {
namespace {

QFont iconFont()
{
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(24);
    return font;
}

// The glyphs `name` is drawn with: one, not 0, when the font knows it.
QList<quint32> shaped(const QString &name)
{
    QTextLayout layout(name, iconFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

// The icon names in the expression that follows a `glyph:` or `text:` key:
// its literal, or the literals a condition picks between; the texts it
// compares with or hands to a call are not icons.
QStringList iconLiterals(QString expression)
{
    static const QRegularExpression calls(QStringLiteral("\\([^()]*\\)"));
    static const QRegularExpression compared(
        QStringLiteral("(===|!==|==|!=)\\s*\"[^\"]*\"|\"[^\"]*\"\\s*(===|!==|==|!=)"));
    static const QRegularExpression quoted(QStringLiteral("\"([a-z][a-z0-9_]*)\""));
    expression.remove(calls).remove(compared);
    const qsizetype end = expression.indexOf(QRegularExpression(QStringLiteral("[,}]")));
    if (end >= 0)
        expression.truncate(end);
    QStringList names;
    for (const QRegularExpressionMatch &m : quoted.globalMatch(expression))
        names << m.captured(1);
    return names;
}

// The ligature names the module's QML hands to the icon font: the `glyph`
// of the icon buttons and rows, and the texts set in the font itself.
QStringList namedIcons()
{
    static const QRegularExpression glyphKey(QStringLiteral("\\bglyph:"));
    QStringList names;
    QDirIterator it(bw::test::sourcePath(QStringLiteral("app")), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString where = QStringLiteral("  (") + QFileInfo(file).fileName() + QLatin1Char(')');
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QRegularExpressionMatch &m : glyphKey.globalMatch(lines[i]))
                for (const QString &name : iconLiterals(lines[i].mid(m.capturedEnd())))
                    names << name + where;
            if (!lines[i].contains(QLatin1String("font.family: \"Material Icons\"")))
                continue;
            // The text of the same element, a few lines around the font.
            for (qsizetype j = qMax<qsizetype>(0, i - 4); j < qMin(lines.size(), i + 5); ++j) {
                const QString line = lines[j].trimmed();
                if (line.startsWith(QLatin1String("text:")))
                    for (const QString &name : iconLiterals(line.mid(5)))
                        names << name + where;
            }
        }
    }
    names.removeDuplicates();
    return names;
}

TEST(IconFont, IsInstalled)
{
    EXPECT_EQ(QFontInfo(iconFont()).family(), QStringLiteral("Material Icons"));
}

TEST(IconFont, HasEveryCodepointTheSettingsRowsName)
{
    const QRawFont raw = QRawFont::fromFont(iconFont());
    ASSERT_TRUE(raw.isValid());
    ProviderContainer container;
    int named = 0;
    for (int r = int(CoreSettingRow::logLevel); r <= int(CoreSettingRow::bypassDomain); ++r) {
        const CoreSettingItem item(container, CoreSettingRow(r), false);
        const QString glyph = item.glyph();
        if (glyph.isEmpty())
            continue;
        ++named;
        EXPECT_TRUE(raw.supportsCharacter(glyph.at(0)))
            << coreSettingRowName(CoreSettingRow(r)).toStdString() << ": U+" << std::hex << int(glyph.at(0).unicode());
    }
    EXPECT_GT(named, 0);
}

TEST(IconFont, DrawsEveryIconNameTheScreensUseAsOneGlyph)
{
    const QStringList names = namedIcons();
    ASSERT_FALSE(names.isEmpty());
    for (const QString &entry : names) {
        const QString name = entry.section(QLatin1Char(' '), 0, 0);
        const QList<quint32> glyphs = shaped(name);
        EXPECT_TRUE(glyphs.size() == 1 && glyphs.first() != 0) << entry.toStdString();
    }
}

} // namespace
} // namespace bw
