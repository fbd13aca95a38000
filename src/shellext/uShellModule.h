#pragma once

#include "uShellCmd.h"

// The launcher korvane-shell, which the file managers call:
//   korvane-shell print FILE...   print the PDF files silently
//   korvane-shell send FILE...    open the files in the editor
//   korvane-shell --register      install the file managers' entries
// Returns the exit code: 0 done, 1 the editor did not start (the result is
// logged and printed), 2 bad usage (also no file with a path).
KORVANE_SHELL_API int ShellLauncherMain(int argc, char **argv);
