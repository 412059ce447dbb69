/*
 * Checks that texts shown by QML change with the loaded locale, both in bindings that read L10n
 * and in the standard buttons of a dialog box. Each test registers the QML types, loads English
 * into the locale state shared by the process, and then switches language from C++ or through a
 * QML function calling L10n.applyLanguage. The state is reset at both ends, since a failed ASSERT
 * returns before the closing reset.
 */
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace bw;

TEST(L10nQml, BindingsFollowALocaleChange)
{
    registerL10nQmlTypes();
    resetLocaleState();
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Each comma expression yields its second operand. Reading revision first makes the binding
    // depend on it, so the text is worked out again when the revision changes; the method call by
    // itself offers no property to watch.
    component.setData(R"(
        import QtQml
        import Brindlewave
        QtObject {
            property string language: L10n.revision, L10n.tr("language")
            property string age: L10n.revision, L10n.text("minutesAgo", 11)
            property string locale: L10n.localeName
            function pick(setting) { L10n.applyLanguage(setting) }
        }
    )",
                      QUrl());
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
    // create() hands ownership to the caller. Declared after the engine, the root object is
    // destroyed before it.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(root->property("language").toString(), QStringLiteral("Language"));
    EXPECT_EQ(root->property("age").toString(), QStringLiteral("11 minutes ago"));

    loadLocaleMessages(localeFromSetting(QStringLiteral("ru_RU")));
    EXPECT_EQ(root->property("language").toString(), QStringLiteral("Язык"));
    EXPECT_EQ(root->property("age").toString(), QStringLiteral("11 минут назад"));
    EXPECT_EQ(root->property("locale").toString(), QStringLiteral("ru_RU"));

    // Untyped QML function parameters are QVariant to the meta-object system, so the argument must
    // be wrapped as one for the call to match.
    QMetaObject::invokeMethod(root.get(), "pick", Q_ARG(QVariant, QStringLiteral("zh_CN")));
    EXPECT_EQ(root->property("language").toString(), QStringLiteral("语言"));
    EXPECT_EQ(root->property("age").toString(), QStringLiteral("11 分钟前"));
    resetLocaleState();
}

TEST(L10nQml, StandardControlTextsFollowTheLocale)
{
    registerL10nQmlTypes();
    resetLocaleState();
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Buttons.qml"));
    QFile file(root);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        Item {
            DialogButtonBox { id: box; standardButtons: DialogButtonBox.Ok | DialogButtonBox.Cancel }
            function okText() { return box.standardButton(DialogButtonBox.Ok).text }
            function pick(setting) { L10n.applyLanguage(setting) }
        }
    )");
    // Closing flushes the buffered text to disk before the view reads the file.
    file.close();

    QQuickView view;
    followLocaleInView(&view);
    view.setSource(QUrl::fromLocalFile(root));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    // Asks the box for its button on each call instead of holding on to one, so the reading stays
    // valid if a language change replaces the buttons.
    auto okText = [&] {
        QVariant text;
        QMetaObject::invokeMethod(view.rootObject(), "okText", Q_RETURN_ARG(QVariant, text));
        return text.toString();
    };
    EXPECT_EQ(okText(), QStringLiteral("OK"));

    // Going to Chinese and back to English shows that the button follows repeated changes, not
    // just the first.
    for (const auto &[setting, expected] : {std::pair{"zh_CN", "确定"}, std::pair{"en", "OK"}}) {
        SCOPED_TRACE(setting);
        QMetaObject::invokeMethod(view.rootObject(), "pick", Q_ARG(QVariant, QString::fromUtf8(setting)));
        EXPECT_EQ(okText(), QString::fromUtf8(expected));
    }
    resetLocaleState();
}
