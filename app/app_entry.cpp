#include "app_entry.h"

#include "account/secure_blob_store.h"
#include "controls/app_colors.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "shell/window_ext_listeners.h"

#include <QCoreApplication>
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

// Until the staged exit exists, a quit request ends the event loop. exit()
// rather than quit(): the host turns Qt's own quit path into a quit request,
// which would come straight back here.
void endEventLoopOnQuitRequest()
{
    bw::appLog(QStringLiteral("[exit] quit request: ending the event loop"));
    QCoreApplication::exit(0);
}

} // namespace

extern "C" int brindlewaveAppMain(bw::HostContext *host)
{
    if (host == nullptr || host->window == nullptr || host->messenger == nullptr)
        return 2;

    static bw::WindowExtListeners windowExt;
    windowExt.addShouldTerminateListener(endEventLoopOnQuitRequest);
    windowExt.installOn(*host->messenger);

    // A new fingerprint rewrites auth.bin, which the account room owns.
    static const bw::ScopedOverride<bw::CredentialBlobRewriter *> blobRewriter(bw::installedCredentialBlobRewriter(),
                                                                                &bw::secureBlobStore());

    applyDefaultFont();
    // The stored language setting replaces this once the configuration is read at start-up.
    bw::loadLocaleForSetting(std::nullopt);
    bw::registerL10nQmlTypes();
    bw::GlobalState::setCatalogueText([](const QString &key) { return bw::currentLocalizedTexts().text(key); });
    bw::registerThemeQmlTypes();
    QQuickView *view = host->window;
    // Qt's own control texts are in the resolved locale before the root loads.
    bw::followLocaleInView(view);
    // The host gave the window its title, frame and minimum size; loading the
    // root into it keeps them.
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
