// bussiaeg-kontroll: checks a timetable for what the program would lose or
// misread. One optional argument, the timetable's path (by default the
// program's own fixed place). Findings and the summary go to standard output,
// the checker's own complaints to the error stream. Exit status 0 with no
// findings, 1 with findings, 2 when the file cannot be opened or read, on a
// wrong command line, or when the report cannot be written.
#include <cstring>
#include <string>

#include "kanal.h"
#include "konsool.h"
#include "kontroll.h"
#include "plaan.h"

int main(int argc, char** argv) {
    suletudToruOnViga();
    kasutaKoodilehte();
    const Kirjutaja out = fdKirjutaja(1);
    const Kirjutaja err = fdKirjutaja(2);
    constexpr std::string_view kKasutus = "kasutus: bussiaeg-kontroll [FAIL]\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return out(kKasutus) ? 0 : 2;
    if (argc > 2) {
        err(kKasutus);
        return 2;
    }
    const char* const path = argc == 2 ? argv[1] : kPlaan;
    const int fd = ava(path);
    if (fd < 0) {
        err(std::string(path) + ": faili ei saa avada\n");
        return 2;
    }
    const Kontroll k = kontrolli(fdLugeja(fd), path, out, kTerminaliKood);
    sulge(fd);
    if (k.seis == Seis::lugemisviga) err(std::string(path) + ": faili ei saa lugeda\n");
    if (k.seis != Seis::korras) return 2;
    return k.leide == 0 ? 0 : 1;
}
