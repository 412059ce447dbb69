#pragma once

// Where the build put what the tests start and load, and the source tree's
// files a test reads. Only build_paths.cpp is compiled with this checkout's
// folders, so the tests' own objects name none of them and a clone in
// another folder finds them in the compiler cache.

#include <QString>

namespace bw::test {

// The built QML module (…/app/Brindlewave) that the window tests import.
QString qmlModuleDir();
// The stand-in core, the stand-in service and the folder of the macOS tool
// stand-ins.
QString coreProgram();
QString serviceProgram();
QString macosToolDir();
// The desktop secret service stand-in; empty in a build without libsecret.
QString secretsProgram();
// A file or folder of the source tree, named from its root ("app/shell").
QString sourcePath(const QString &relative);

} // namespace bw::test
