#pragma once
#include <QString>
#include <functional>

namespace ferrolux_test {

// Points HOME and the XDG folders at a fresh temporary folder for this process.
void IsolateUserFolders();
QString TempHome();

// Runs the event loop until `done` is true or `timeoutMs` passes; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000);

// The build folder (holds ferrolux and data/).
QString BuildDir();
QString SourceDir();

}  // namespace ferrolux_test
