#pragma once

namespace bw {

// Registers the override page's dialog and section types and the code
// editor's (code_editor_document.h) under "Brindlewave" 1.0; once.
void registerOverrideQmlTypes();

} // namespace bw
