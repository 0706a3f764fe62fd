// What every fuzz target may assert: a broken property aborts with its line,
// which both libFuzzer and the corpus replay report as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>

#define EELDA(tingimus)                                                                 \
    do {                                                                                \
        if (!(tingimus)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #tingimus); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)
