// Fuzz target: any bytes as a zipped feed, asked for the stop S1 on
// 2026-12-21, so that broken directories and members reach the zip reader
// and the inflater. What must hold is in importija.h.
#include <cstdint>
#include <string>

#include "importija.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Paring p;
    p.kysimused.push_back({"S1", {}});
    p.paev = kuupaev("20261221");
    p.nyyd = kNyyd;
    tuhmLabi(avaZip(std::string(reinterpret_cast<const char*>(data), size), "F.zip"), p);
    return 0;
}
