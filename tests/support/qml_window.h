#pragma once

// QML under test in a real (offscreen) window, over the module as the build
// laid it out: the Material style, the catalogues in English, the colour and
// text singletons, and lookups of items by objectName.

#include "controls/app_colors.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "shell/app_shell_qml.h"
#include "shop/payment_qml.h"
#include "support/ball/ball_qml.h"
#include "support/message_centre_qml.h"
#include "support/tour/tour_overlay_model.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <memory>

namespace bw::test {

// Every item under `from` (popups sit in the overlay, itself under the
// content item) whose objectName is given, the first found.
inline QQuickItem *findNamed(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

// Where each shown text under `from` is drawn (the laid-out lines of a Text,
// TextEdit or TextInput), in scene coordinates and as much of it as its
// clipping ancestors let show; `skip` and what it holds are left out.
inline QList<QRectF> shownTexts(QQuickItem *from, const QQuickItem *skip = nullptr,
                                QRectF clip = QRectF(-1e6, -1e6, 2e6, 2e6), qreal opacity = 1)
{
    QList<QRectF> out;
    opacity *= from->opacity();
    if (from == skip || !from->isVisible() || opacity <= 0.01)
        return out;
    const QRectF box = from->mapRectToScene(QRectF(0, 0, from->width(), from->height()));
    if ((from->inherits("QQuickText") || from->inherits("QQuickTextEdit") || from->inherits("QQuickTextInput"))
        && !from->property("text").toString().isEmpty()) {
        const QRectF drawn = from->mapRectToScene(from->boundingRect()) & clip;
        if (!drawn.isEmpty())
            out.append(drawn);
    }
    if (from->clip())
        clip &= box;
    for (QQuickItem *child : from->childItems())
        out += shownTexts(child, skip, clip, opacity);
    return out;
}

// The module as the build laid it out, copied into dir without its "prefer"
// and "typeinfo" lines: the resources they point to live in the App library,
// which tests do not load. Returns the import path to add.
inline QString stageQmlModule(const QString &from, const QTemporaryDir &dir)
{
    const QString to = dir.filePath(QStringLiteral("Brindlewave"));
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (path.endsWith(QLatin1String("/qmldir"))) {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            QByteArray text;
            for (const QByteArray &line : in.readAll().split('\n'))
                if (!line.startsWith("prefer") && !line.startsWith("typeinfo"))
                    text += line + '\n';
            QFile out(target);
            out.open(QIODevice::WriteOnly);
            out.write(text);
        } else {
            QFile::copy(path, target);
        }
    }
    return dir.path();
}

// The lines a page that misbehaves logs: a TypeError, a binding loop, a
// property handed to a page that has none of that name.
inline bool isPageFault(const QString &line)
{
    return line.contains(QLatin1String("TypeError")) || line.contains(QLatin1String("Binding loop detected"))
           || line.contains(QLatin1String("Setting initial properties failed"));
}

class QmlWindow
{
public:
    // `moduleDir` is the build's Brindlewave module folder.
    explicit QmlWindow(const QString &moduleDir)
    {
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        // The shell's small views (the title strip, the version chip, the LAN
        // banner slot) stand on pages of every kind.
        registerAppShellQmlType();
        // The dashboard's banner and the tools page's centre read the
        // message coordinator installed when the engine is made.
        registerMessageCentreQmlTypes();
        // The welcome page and the dashboard hold the shop's intent banners.
        registerPaymentQmlTypes();
        // The window's root overlay holds the tour's layer; the application
        // settings end with the support ball's row.
        registerTourQmlTypes();
        registerSupportBallQmlTypes();
        loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(stage(moduleDir));
        // A binding that reads a property of null logs a TypeError and goes
        // on with a wrong value, a binding loop settles on whichever value
        // came last, and a page made with a property it lacks is built
        // without it; the module's pages under test must log none of these
        // (a test's own window text is not theirs).
        QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
            for (const QQmlError &w : warnings)
                if (isPageFault(w.toString()) && w.url().path().contains(QLatin1String("/Brindlewave/")))
                    ADD_FAILURE() << "QML logged: " << w.toString().toStdString();
        });
    }

    // Loads an ApplicationWindow (or Window) written in QML and waits for it.
    bool load(const QString &qml)
    {
        QQmlComponent component(engine.get());
        component.setData(qml.toUtf8(), QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        return QTest::qWaitForWindowExposed(window.get());
    }

    QQuickItem *item(const QString &name) const { return findNamed(window->contentItem(), name); }
    bool shown(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i != nullptr && i->isVisible();
    }
    QVariant get(const char *property) const { return window->property(property); }
    QVariant call(const char *method, const QVariant &arg = {})
    {
        QVariant out;
        if (arg.isValid())
            QMetaObject::invokeMethod(window.get(), method, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, arg));
        else
            QMetaObject::invokeMethod(window.get(), method, Q_RETURN_ARG(QVariant, out));
        return out;
    }
    // A click in the middle of the named item; false when it is not shown.
    bool click(const QString &name)
    {
        QQuickItem *i = item(name);
        if (i == nullptr || !i->isVisible())
            return false;
        settleLayout();
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    // Layouts place their children only when the window polishes them before
    // its next frame; under load a click can come first and land where the
    // item was. So a click waits for the polish the window has pending.
    void settleLayout()
    {
        if (QQuickTest::qIsPolishScheduled(window.get()))
            (void)QQuickTest::qWaitForPolish(window.get(), 2000);
    }
    // The next frame has been drawn.
    void frame()
    {
        bool drawn = false;
        auto c = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        window->update();
        waitUntil([&] { return drawn; });
        QObject::disconnect(c);
        QCoreApplication::processEvents();
    }

    // Waits until the window has drawn nothing for quietMs; false when it
    // still draws after limitMs. A window where nothing changes draws
    // nothing, so one that keeps drawing has something that asks for frames.
    bool stillFor(int quietMs, int limitMs)
    {
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        auto c = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { sinceFrame.restart(); });
        const bool still = waitUntil([&] { return sinceFrame.hasExpired(quietMs); }, limitMs);
        QObject::disconnect(c);
        return still;
    }

    // With BW_SCREENSHOT_DIR set, the window's picture goes there as `name`.
    void saveShot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(400);
        window->grabWindow().save(QDir(dir).filePath(name));
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;

private:
    QString stage(const QString &from) { return stageQmlModule(from, m_dir); }

    QTemporaryDir m_dir;
};

} // namespace bw::test
