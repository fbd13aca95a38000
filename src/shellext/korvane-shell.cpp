/*
 * Entry point of the shell launcher, handing everything to ShellLauncherMain.
 */
#include "uShellModule.h"

int main(int argc, char **argv) { return ShellLauncherMain(argc, argv); }
