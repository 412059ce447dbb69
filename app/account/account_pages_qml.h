#pragma once

namespace bw {

// The sign-in pages' models as QML types (once per process), the tools
// page's account entries (tools_account_qml.h), and the clipboard writer the
// pages copy through.
void registerAccountPagesQmlTypes();

} // namespace bw
