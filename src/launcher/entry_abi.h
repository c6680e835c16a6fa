// The one function libcorvane.so exports to the launcher: it runs a command given the
// arguments after the program path, returns non-zero when it handled them and stores the
// exit code. A plain C signature keeps the launcher free of the library's types.
#pragma once

#define CORVANE_LIBRARY_NAME "libcorvane.so"
#define CORVANE_RUN_SYMBOL "corvane_run"

extern "C" {
typedef int (*CorvaneRunFunction)(int argc, char** argv, int* exitCode);
}
