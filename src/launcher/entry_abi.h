// The functions the libraries export to the launcher. libcorvane.so's it runs a command given the
// arguments after the program path, returns non-zero when it handled them and stores the
// exit code. A plain C signature keeps the launcher free of the library's types.
#pragma once

#define CORVANE_LIBRARY_NAME "libcorvane.so"
#define CORVANE_RUN_SYMBOL "corvane_run"
// The desktop window's library and its entry, returning the exit code.
#define CORVANE_DESKTOP_LIBRARY_NAME "libcorvane_desktop.so"
#define CORVANE_DESKTOP_SYMBOL "corvane_desktop_main"

extern "C" {
typedef int (*CorvaneRunFunction)(int argc, char** argv, int* exitCode);
typedef int (*CorvaneDesktopFunction)(int argc, char** argv);
}
