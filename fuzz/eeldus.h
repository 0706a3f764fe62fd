// What every fuzz target may assert: a broken property aborts with its line,
// which both libFuzzer and the corpus replay report as a failure. And the
// readers and writers the targets cut their input with and fail on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kanal.h"

#define EELDA(tingimus)                                                                 \
    do {                                                                                \
        if (!(tingimus)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #tingimus); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// A reader of the bytes, plokk a read at most, whose read number katki (from
// 1; 0 never) fails.
inline Lugeja katkevaltLugeja(std::string_view baidid, size_t plokk, unsigned katki) {
    return [loe = tekstiLugeja(baidid, plokk), katki, lugemisi = 0u](char* buf, size_t n) mutable -> std::ptrdiff_t {
        return ++lugemisi == katki ? -1 : loe(buf, n);
    };
}

// A writer that appends to tekst, whose write number katki (from 1; 0
// never) fails; so do those after it.
inline Kirjutaja katkevaltKirjutaja(std::string& tekst, unsigned katki) {
    return [kirjuta = tekstiKirjutaja(tekst), katki, kirjutusi = 0u](std::string_view s) mutable {
        return (katki == 0 || ++kirjutusi < katki) && kirjuta(s);
    };
}

// Whether a begins with b.
inline bool algab(std::string_view a, std::string_view b) {
    return a.substr(0, b.size()) == b;
}
