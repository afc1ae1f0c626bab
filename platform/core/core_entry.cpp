// The platform's main(): answers --help and --version for a program that
// describes itself, else records how the program was started, makes sure its
// runtime folder can be used, and hands over to
// the program's WinMain with its module, the rest of the command line (UTF-16,
// words joined by blanks) and SW_SHOWNORMAL.
#include "core/core_internal.h"
#include "plat_core.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#ifndef KELVO_VERSION
#define KELVO_VERSION "unknown"
#endif

extern "C" const PlatProgramUsage plat_program_usage __attribute__((weak));

int main(int argc, char** argv) {
    if (argc == 2 && &plat_program_usage != nullptr) {
        if (!strcmp(argv[1], "--help")) {
            fputs(plat_program_usage.usage, stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        }
        if (!strcmp(argv[1], "--version")) {
            printf("%s %s\n", plat_program_usage.name, KELVO_VERSION);
            return fflush(stdout) == 0 ? 0 : 1;
        }
    }
    PlatSetProgramArgs(argc, argv);
    // Named mutexes and the window list live in the runtime folder: a program
    // that cannot use it would end or misbehave without a word.
    const std::string& runtime = PlatRuntimeDir();
    if (access(runtime.c_str(), W_OK | X_OK) != 0) {
        fprintf(stderr, "%s: cannot use the platform's runtime folder %s: %s\n", PlatProgramName().c_str(),
                runtime.c_str(), strerror(errno));
        return 1;
    }
    std::string rest;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) rest += ' ';
        rest += argv[i];
    }
    std::u16string cmdLine = PlatUtf8ToUtf16(rest);
    return WinMain((HINSTANCE)PlatMainModule(), nullptr, cmdLine.data(), 1);
}
