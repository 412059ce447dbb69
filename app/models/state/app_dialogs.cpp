#include "models/state/app_dialogs.h"

#include "models/state/global_state.h"

namespace bw {

AppDialogCloseRequests &appDialogCloseRequests()
{
    static AppDialogCloseRequests *requests = new AppDialogCloseRequests();
    return *requests;
}

int showClosableAppDialog(const QString &name, const QVariantMap &properties,
                          std::function<void(std::optional<QVariant>)> done)
{
    // The request goes out synchronously, so its id is heard before the call returns.
    int id = 0;
    GlobalState &state = globalState();
    const QMetaObject::Connection heard = QObject::connect(
        &state, &GlobalState::appDialogRequested, &state, [&id, &name](int shown, const QString &shownName) {
            if (id == 0 && shownName == name)
                id = shown;
        });
    state.showAppDialog(name, properties, std::move(done));
    QObject::disconnect(heard);
    return id;
}

void closeAppDialog(int id, const QVariant &result)
{
    if (id == 0)
        return;
    globalState().answerAppDialog(id, result);
    emit appDialogCloseRequests().closeRequested(id);
}

} // namespace bw
