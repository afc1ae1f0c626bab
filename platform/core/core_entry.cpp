// The platform's main(): records how the program was started and hands over to
// the program's WinMain with its module, the rest of the command line (UTF-16,
// words joined by blanks) and SW_SHOWNORMAL.
#include "core/core_internal.h"
#include "plat_core.h"

int main(int argc, char** argv) {
    PlatSetProgramArgs(argc, argv);
    std::string rest;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) rest += ' ';
        rest += argv[i];
    }
    std::u16string cmdLine = PlatUtf8ToUtf16(rest);
    return WinMain((HINSTANCE)PlatMainModule(), nullptr, cmdLine.data(), 1);
}
