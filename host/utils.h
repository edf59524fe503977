#pragma once
// Command-line and text conversion helpers of the host program.
#include <QStringList>
#include <string>
#include <vector>

// Strict UTF-16 to UTF-8: null, empty or invalid input (an unpaired surrogate) gives "".
std::string WideToUtf8(const char16_t* text);

// The arguments after the program name, as UTF-8; one that cannot be converted stays
// in the list as an empty string.
std::vector<std::string> CollectCommandLineArguments(const QStringList& arguments);

// Windows gives a GUI program a console here (attach to the parent's, or allocate one
// under a debugger). A Linux process already has the standard streams of whoever
// started it, so there is nothing to attach: this does nothing.
void AttachDebugConsole();
