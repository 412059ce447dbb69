/*
 * Builds the view models for the connections, requests and logs pages and registers their types
 * with QML. Each factory parents its new model to the given owner, so the model is deleted with
 * the page item. The requests and logs factories also need the provider container, which they take
 * from the home view model. Registration must have run before QML that imports these types is
 * loaded.
 */
#include "pages/connections/history_pages_qml.h"

#include "pages/connections/connection_row_qml.h"
#include "pages/connections/connections_view_model.h"
#include "pages/home/home_view_model.h"
#include "pages/logs/logs_view_model.h"
#include "pages/requests/requests_view_model.h"
#include "platform/widget_save_file_dialog.h"

#include <QQmlEngine>

namespace bw {

namespace {

// The page item owns its view model; the script engine never collects it.
QObject *ownedByPage(QObject *model)
{
    // The null case comes from requests() and logs() when home does not cast; it is handed on so
    // that QML sees null.
    if (model)
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace

QObject *HistoryPages::connections(QObject *owner) const
{
    return ownedByPage(new ConnectionsViewModel(owner));
}

QObject *HistoryPages::requests(QObject *home, QObject *owner) const
{
    // qobject_cast gives null both for a null home and for an object of another class, and then no
    // model is made.
    auto *model = qobject_cast<HomeViewModel *>(home);
    return ownedByPage(model ? new RequestsViewModel(model->container(), owner) : nullptr);
}

QObject *HistoryPages::logs(QObject *home, QObject *owner) const
{
    auto *model = qobject_cast<HomeViewModel *>(home);
    return ownedByPage(model ? new LogsViewModel(model->container(), owner) : nullptr);
}

void registerHistoryPagesQmlTypes()
{
    // A function-local static runs its initialiser once per process, so a second call registers
    // nothing again.
    static const bool registered = [] {
        const char *why = "made by the page";
        qmlRegisterUncreatableType<TrackerListViewModel>("Brindlewave", 1, 0, "TrackerListViewModel", why);
        qmlRegisterUncreatableType<ConnectionsViewModel>("Brindlewave", 1, 0, "ConnectionsViewModel", why);
        qmlRegisterUncreatableType<RequestsViewModel>("Brindlewave", 1, 0, "RequestsViewModel", why);
        qmlRegisterUncreatableType<LogsViewModel>("Brindlewave", 1, 0, "LogsViewModel", why);
        qmlRegisterUncreatableType<LiveConnectionDetailModel>("Brindlewave", 1, 0, "LiveConnectionDetailModel", why);
        qmlRegisterUncreatableType<RecordRowsModel>("Brindlewave", 1, 0, "RecordRowsModel", why);
        qmlRegisterSingletonType<HistoryPages>("Brindlewave", 1, 0, "HistoryPages",
                                               [](QQmlEngine *, QJSEngine *) -> QObject * { return new HistoryPages; });
        registerConnectionRowQmlTypes();
        installWidgetSaveFileDialog();
        return true;
    }();
    (void)registered;
}

} // namespace bw
