#include "konsool.h"

#ifdef _WIN32

#include <cstdlib>

#include <windows.h>

namespace {

constexpr UINT kBalti = 1257;

// The code page the console had, for the exit and for the control handler:
// Windows calls the handler with no context of ours, so it lives here, set
// once before the handler is installed.
UINT vanaLeht = 0;

void taasta() {
    if (vanaLeht != 0) SetConsoleOutputCP(vanaLeht);
}

// Ctrl-C, Ctrl-Break, a closed window, a logoff: the code page goes back,
// and Windows' own handler then ends the program as it would have.
BOOL WINAPI kasitleja(DWORD) {
    taasta();
    return FALSE;
}

}  // namespace

void kasutaKoodilehte() {
    const HANDLE valja = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD viis = 0;
    // Only a console has a mode; a file or a pipe is not touched.
    if (valja == INVALID_HANDLE_VALUE || valja == nullptr || !GetConsoleMode(valja, &viis)) return;
    const UINT leht = GetConsoleOutputCP();
    if (leht == 0 || leht == kBalti || !SetConsoleOutputCP(kBalti)) return;
    vanaLeht = leht;
    SetConsoleCtrlHandler(kasitleja, TRUE);
    std::atexit(taasta);
}

#else

void kasutaKoodilehte() {}

#endif
