// bussiaeg-kontroll: checks a timetable for what the program would lose or
// misread. One optional argument, the timetable's path (by default the
// program's own fixed place). Exit status 0 with no findings, 1 with
// findings, 2 when the file cannot be opened or read, on a wrong command
// line, or when the report cannot be written.
#include <string>

#include "bussiaeg.h"
#include "kanal.h"
#include "kontroll.h"

int main(int argc, char** argv) {
    const Kirjutaja out = fdKirjutaja(1);
    if (argc > 2) {
        out("kasutus: bussiaeg-kontroll [FAIL]\n");
        return 2;
    }
    const char* const path = argc == 2 ? argv[1] : kPlaan;
    const int fd = ava(path);
    if (fd < 0) {
        out(std::string(path) + ": faili ei saa avada\n");
        return 2;
    }
    const Kontroll k = kontrolli(fdLugeja(fd), path, out);
    sulge(fd);
    if (k.seis == Seis::lugemisviga) out(std::string(path) + ": faili ei saa lugeda\n");
    if (k.seis != Seis::korras) return 2;
    return k.leide == 0 ? 0 : 1;
}
