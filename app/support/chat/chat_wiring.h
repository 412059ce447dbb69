#pragma once

// How the running app reaches the support chat host: behind openSupportChat,
// after sign-in on the home page (the ball and the hidden listener), and at
// sign-out.

#include <QObject>
#include <qcoro/qcorotask.h>

namespace bw {

// Installs the host behind openSupportChat and makes the host a known QML type.
void installSupportChatHost();
// The main window's root page: the context of the ball and the hidden
// listener the sign-in starts. Null while no window shows the app.
QObject *mainWindowContext();
void attachSupportBallOnHome();
void startHiddenSupportListenerOnHome();
// Sign-out: the realtime host, then the chat page, both wiping their storage.
QCoro::Task<> disposeAllSupportHostsForSignOut();
QCoro::Task<> resetSupportChatPageForSignOut();

} // namespace bw
