// The importer's warnings and errors, on the error stream in the keeper's
// language (keel.h), in UTF-8 like the feed whose names they quote:
//
//     FILE:LINE: hoiatus: ...          a warning about a line of a feed's file
//     bussiaeg-gtfs: hoiatus: ...      a warning about no line in particular
//     bussiaeg-gtfs: WHAT[:LINE]: ...  the error that ends the run
//
// A file past its share of warnings gets one line saying how many more there
// were, so that a broken feed cannot flood the log; so do the warnings of
// no file, counted under the program's name. Every line goes out as
// valid UTF-8 with no control byte: the feed's bytes are shown \xNN where
// they are neither.
//
// A message is translated when it is made, and a warning of a feed's rows,
// which a broken feed may have millions of, only when it is written: its
// text is made by a function, or kept as a Lause, untranslated and unfilled.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kanal.h"
#include "viga.h"

// A message to be written later, or never: its Estonian text, the key of
// its translation, and what fills its places. Two are the same message
// when their texts and places are.
struct Lause {
    const char* mall = "";
    std::vector<std::string> kohad;

    // In the keeper's language, its places filled.
    std::string tekst() const;
    bool operator==(const Lause& l) const;
};

// The message mall of the places kohad, as tolgi would make it, but later.
template <class... Kohad>
Lause lause(const char* mall, const Kohad&... kohad) {
    return {mall, {std::string(std::string_view(kohad))...}};
}

struct Teated {
    Kirjutaja err;
    std::map<std::string, long> hoiatusi;  // warnings given, by file
    bool vait = false;                     // while set, warnings are not given: a file read again
    // Set while the refresh reads a feed: it says itself, once a day, when
    // the feeds it keeps end, so a plan's period ending gives no advice.
    bool uuendab = false;
    // While set, the warnings of no file are kept here, not given: those of
    // one stop's own timetable, given once it is known to be written.
    std::vector<std::string>* omad = nullptr;

    static constexpr long kIgaFailiKohta = 20;

    // A warning about line rida of fail (rida 0: the file as a whole).
    void hoiatus(const std::string& fail, long rida, std::string_view tekst);
    // The same, whose text tekst() makes only when it is written.
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&>>>
    void hoiatus(const std::string& fail, long rida, F&& tekst) {
        if (annab(fail)) kirjuta(fail, rida, tekst());
    }

    // A warning about no file in particular.
    void hoiatus(std::string_view tekst);

    // The error that ends the run, with the lines that follow it.
    void viga(const Viga& v);
    // Its first line as viga writes it, before it is made safe to show; and
    // the same without the program's name before it.
    static std::string teade(const Viga& v);
    static std::string kirjeldus(const Viga& v);

    // Says how many warnings each file had past its share.
    void kokkuvote();

    // Writes one line as it is, made safe to show.
    void rida(std::string_view tekst);

    // The line of the warning tekst about kus, a file's line or the
    // program's name: "kus: hoiatus: tekst".
    static std::string hoiatusRida(std::string_view kus, std::string_view tekst);

private:
    // Whether a warning about fail is to be written, counting it.
    bool annab(const std::string& fail);
    void kirjuta(const std::string& fail, long rida, std::string_view tekst);
};

// While it lives, the warnings of no file t gives are kept in omad (none:
// given), and then as they were before.
class Kogutud {
public:
    Kogutud(Teated& t, std::vector<std::string>* omad) : t_(t), enne_(t.omad) { t.omad = omad; }
    ~Kogutud() { t_.omad = enne_; }
    Kogutud(const Kogutud&) = delete;
    Kogutud& operator=(const Kogutud&) = delete;

private:
    Teated& t_;
    std::vector<std::string>* enne_;
};
