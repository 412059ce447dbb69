#include "app_entry.h"

#include "controls/app_colors.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "models/state/global_state.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>

namespace {

// Noto Sans CJK covers Latin, Cyrillic and the CJK ideographs the service's own
// screens use, so one family renders every catalogue.
void applyDefaultFont()
{
    const QStringList preferred = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK JP"),
                                   QStringLiteral("Noto Sans")};
    const QStringList families = QFontDatabase::families();
    for (const QString &family : preferred) {
        if (families.contains(family)) {
            QFont font(family);
            font.setPointSizeF(10.5);
            QGuiApplication::setFont(font);
            return;
        }
    }
}

} // namespace

extern "C" int brindlewaveAppMain(bw::HostContext *host)
{
    if (host == nullptr || host->window == nullptr)
        return 2;

    applyDefaultFont();
    // The stored language setting replaces this once the configuration is read at start-up.
    bw::loadLocaleForSetting(std::nullopt);
    bw::registerL10nQmlTypes();
    bw::GlobalState::setCatalogueText([](const QString &key) { return bw::currentLocalizedTexts().text(key); });
    bw::registerThemeQmlTypes();
    QQuickView *view = host->window;
    view->setTitle(QStringLiteral("Brindlewave"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(960, 640);
    view->setMinimumSize(QSize(480, 400));
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Brindlewave/shell/Main.qml")));
    if (view->status() == QQuickView::Error) {
        for (const auto &error : view->errors())
            qCritical("%s", qPrintable(error.toString()));
        return 1;
    }
    view->show();
    return QGuiApplication::exec();
}
