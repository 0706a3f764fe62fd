// bussiaeg-kontroll: checks a timetable for what the program would lose or
// misread. One optional argument, the timetable's path (by default the
// program's own fixed place). Exit status 0 with no findings, 1 with
// findings, 2 when the file cannot be opened, on a wrong command line, or
// when the report cannot be written.
#include <fstream>
#include <iostream>

#include "bussiaeg.h"
#include "kontroll.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cout << "kasutus: bussiaeg-kontroll [FAIL]\n";
        return 2;
    }
    const char* const path = argc == 2 ? argv[1] : kPlaan;
    std::ifstream in;
    if (!ava(in, path)) {
        std::cout << path << ": faili ei saa avada\n";
        return 2;
    }
    const int leide = kontrolli(in, path, std::cout);
    std::cout.flush();
    if (!std::cout) return 2;
    return leide == 0 ? 0 : 1;
}
