// The importer's warnings and errors, on the error stream in Estonian, in
// UTF-8 like the feed whose names they quote: "FILE:LINE: hoiatus: ..." where
// a line is at fault. A file past its share of warnings gets one line saying
// how many more there were, so that a broken feed cannot flood the log.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "kanal.h"

struct Teated {
    Kirjutaja err;
    std::map<std::string, long> hoiatusi;  // warnings given, by file

    static constexpr long kIgaFailiKohta = 20;

    // A warning about line rida of fail (rida 0: the file as a whole).
    void hoiatus(const std::string& fail, long rida, std::string_view tekst);

    // A warning about no file in particular.
    void hoiatus(std::string_view tekst);

    // An error: what ends the run.
    void viga(std::string_view tekst);

    // Says how many warnings each file had past its share.
    void kokkuvote();
};
