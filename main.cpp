// bussiaeg: minutes until the next bus leaves the stop.
//
// Reads the stop's timetable from ../../Sulvak11.txt (relative to the working
// directory), lists its departures, then answers typed clock times until
// standard input ends.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "bussiaeg.h"

int main() {
    // Nothing here uses C stdio, and the dialogue flushes where it must: let
    // the streams buffer on their own.
    std::ios::sync_with_stdio(false);
    std::ifstream in;
    if (!ava(in, kPlaan)) {
        std::cout << "Faili ei saa avada!\n" << std::flush;
        return 1;
    }
    std::vector<int32_t> valjub;
    loe(in, std::cout, valjub);
    in.close();
    kysi(std::cin, std::cout, valjub);
    // Answers a full disk swallowed must not pass for a good run.
    return std::cout.flush() ? 0 : 1;
}
