// The common dialog in a real (offscreen) window: its buttons, their answers
// and a dismissal; and the colour singleton QML reads.

#include "controls/app_colors.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "support/run_task.h"
#include "support/build_paths.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace bw;

// Every item under the window whose objectName is given; popups sit in the
// overlay, itself a child of the content item.
QList<QQuickItem *> itemsNamed(QQuickItem *from, const QString &name)
{
    // The walk follows visual children, parent before child, and does not look at visibility. An
    // empty result therefore means that no such item is in the tree, not that it is hidden.
    QList<QQuickItem *> out;
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *child : from->childItems())
        out += itemsNamed(child, name);
    return out;
}

// Keeps an engine per test and builds windows from inline QML on it. Each test holds its window in
// a local variable, so the window is destroyed before the fixture and its engine.
class CommonDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The style has to be chosen before any Quick Controls QML is loaded, and once per process
        // is enough; the static initialiser runs on the first SetUp only.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        // The button texts are compared in English, so the language is fixed here rather than
        // taken from the system.
        loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(bw::test::sourcePath(QStringLiteral("app/controls")));
    }

    // A window holding one dialog; the answers land in the window's "answers".
    std::unique_ptr<QQuickWindow> open(bool cancelable)
    {
        QQmlComponent component(engine.get());
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                width: 640; height: 480; visible: true
                property var answers: []
                property color surface: AppColors.surface
                property bool dialogVisible: dialog.visible
                Rectangle { id: page; anchors.fill: parent; color: "teal" }
                CommonDialog {
                    id: dialog
                    message: "Remove the profile?"
                    cancelable: %1
                    backdrop: page
                    onAnswered: (result) => answers = answers.concat([result === undefined ? "none" : String(result)])
                }
                function show() { dialog.open() }
                function dismiss() { dialog.close() }
            }
        )")
                                .arg(cancelable ? "true" : "false");
        // The URL serves as a base and no such file is read. QML looks up unknown types in the
        // base URL's directory, which is how CommonDialog is found without an import.
        component.setData(qml.toUtf8(), QUrl::fromLocalFile(bw::test::sourcePath(QStringLiteral("app/controls/Test.qml"))));
        // The ASSERT macros cannot be used in a function that returns a value. A failure is
        // recorded here and a null window goes back, so callers must check it before use.
        EXPECT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        auto *window = qobject_cast<QQuickWindow *>(component.create());
        EXPECT_NE(window, nullptr) << component.errorString().toStdString();
        return std::unique_ptr<QQuickWindow>(window);
    }

    QQuickItem *button(QQuickWindow &w, const char *name)
    {
        const auto found = itemsNamed(w.contentItem(), QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.first();
    }

    QStringList answers(QQuickWindow &w) { return w.property("answers").toStringList(); }
    // Answers of a dismissal arrive after the closing transition.
    QStringList answersOnce(QQuickWindow &w, qsizetype count)
    {
        // Waiting for the count alone could return while the dialog is still closing, and the next
        // show() would then meet a half-closed dialog. If the wait gives up, the list is returned
        // as it is and the caller's comparison fails.
        test::waitUntil([&] { return answers(w).size() >= count && !w.property("dialogVisible").toBool(); });
        return answers(w);
    }

    std::unique_ptr<QQmlEngine> engine;
};

TEST_F(CommonDialogTest, CancelAndConfirmAnswerFalseAndTrue)
{
    // The answers add up in one window over three rounds, which is why the expected count rises
    // from 1 to 3. Reusing the window also shows that the dialog can be opened again after each
    // way of closing.
    auto w = open(true);
    ASSERT_TRUE(w);
    QMetaObject::invokeMethod(w.get(), "show");
    QQuickItem *cancel = button(*w, "cancelButton");
    QQuickItem *confirm = button(*w, "confirmButton");
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("Cancel"));
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Confirm"));
    EXPECT_LT(cancel->x(), confirm->x()) << "cancel comes first";
    // Invoking the signal by name reaches the dialog's handler without a mouse position, so the
    // opening transition need not have finished.
    QMetaObject::invokeMethod(cancel, "clicked");
    EXPECT_EQ(answersOnce(*w, 1), QStringList{"false"});

    QMetaObject::invokeMethod(w.get(), "show");
    QMetaObject::invokeMethod(button(*w, "confirmButton"), "clicked");
    EXPECT_EQ(answersOnce(*w, 2), (QStringList{"false", "true"}));

    // Closing without a button answers with undefined, which the window's handler records as
    // "none" to keep it apart from "false".
    QMetaObject::invokeMethod(w.get(), "show");
    QMetaObject::invokeMethod(w.get(), "dismiss");
    EXPECT_EQ(answersOnce(*w, 3), (QStringList{"false", "true", "none"}));
}

TEST_F(CommonDialogTest, NotCancelableShowsOnlyConfirm)
{
    auto w = open(false);
    ASSERT_TRUE(w);
    QMetaObject::invokeMethod(w.get(), "show");
    EXPECT_EQ(button(*w, "cancelButton"), nullptr);
    QQuickItem *confirm = button(*w, "confirmButton");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Confirm"));
    EXPECT_EQ(w->property("surface").value<QColor>(), appColors().surface());
}

TEST_F(CommonDialogTest, TheScrollAreaDragsWithTheMouse)
{
    QQmlComponent component(engine.get());
    component.setData(R"(
        import QtQuick
        Window {
            width: 300; height: 200; visible: true
            property real offset: area.contentY
            ScrollArea {
                id: area
                anchors.fill: parent
                contentHeight: 1000
                Rectangle { width: 300; height: 1000; color: "gray" }
            }
        }
    )",
                      QUrl::fromLocalFile(bw::test::sourcePath(QStringLiteral("app/controls/Test.qml"))));
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(w);
    // Mouse events need a window that is already on screen, if only an offscreen one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QPoint at(150, 150);
    QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, at);
    // Ten steps of 10 drag the pointer from y 150 up to 50, which scrolls the content forward. The
    // check asks for more than 20 of those 100 pixels, leaving room for the distance a drag uses
    // up before scrolling starts. The content is 800 taller than the window, so its end is not
    // reached by the drag.
    for (int i = 0; i < 10; ++i) {
        at.ry() -= 10;
        QTest::mouseMove(w.get(), at, 16);
    }
    QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, at, 16);
    EXPECT_GT(w->property("offset").toDouble(), 20.0);
}

} // namespace
