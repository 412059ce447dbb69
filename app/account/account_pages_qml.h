#pragma once

namespace bw {

// The sign-in pages' models as QML types (once per process), and the
// clipboard writer the pages copy through.
void registerAccountPagesQmlTypes();

} // namespace bw
