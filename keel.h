// The keeper's tools' messages in the keeper's language, through GNU gettext.
// The passenger program's texts are fixed and never pass through here.
//
// A message is written in the source as its Estonian text, which is also its
// key in the tool's catalogue: Estonian is what a tool says by default, and
// wherever no catalogue has the language asked for. What varies in a message
// stands in it as {1}, {2}, ... {9}, so that a translation puts each piece
// where its own grammar wants it. A message about a count has an Estonian
// form for one and one for any other number; a translation has its own
// language's forms, chosen by the count.
//
// The language is the environment's, as gettext reads it (LANGUAGE, then the
// first of LC_ALL, LC_MESSAGES and LANG), but as a keeper expects it:
// a locale that is asked for but not installed still chooses its language,
// and LANGUAGE is heard where no locale is set at all; only a locale set to C
// or POSIX keeps the Estonian whatever LANGUAGE says. Messages are UTF-8
// whatever the locale's code, and the system's reasons (strerror) too. Only
// the messages follow the locale: numbers, letters and the order of texts
// stay the C locale's.
//
// A build without gettext (the Windows build) speaks Estonian only.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Sets the language of messages from the environment, and the catalogue of
// the domain: the one installed beside the program, in ../share/locale from
// its folder, or in the build tree, in locale/ beside it. Called once, first
// in main, before any thread starts: it may set LANGUAGE.
void seaKeel(const char* domeen);

// Whether this build speaks any language but Estonian.
bool tolgitav();

// The message tekst in the keeper's language, its places still in it.
std::string tolgitud(const char* tekst);

// The same of a message about n things: yks is its Estonian for one, mitu
// for any other number.
std::string tolgitud(const char* yks, const char* mitu, unsigned long n);

// mall with each {N} replaced by the Nth of kohad; any other text, a brace
// included, stays as it is.
std::string taida(std::string_view mall, std::initializer_list<std::string_view> kohad);
std::string taida(std::string_view mall, const std::vector<std::string>& kohad);

// The message tekst as it stands, marked for the catalogue: of a table of
// messages, each translated with tolgitud where it is written.
constexpr const char* tolgiHiljem(const char* tekst) {
    return tekst;
}

// The message tekst in the keeper's language with its places filled: the
// form the tools write a message in. Its Estonian is the text xgettext takes
// into the catalogue.
template <class... Kohad>
std::string tolgi(const char* tekst, const Kohad&... kohad) {
    return taida(tolgitud(tekst), {std::string_view(kohad)...});
}

// The same of a message about n things.
template <class... Kohad>
std::string tolgiN(const char* yks, const char* mitu, unsigned long n, const Kohad&... kohad) {
    return taida(tolgitud(yks, mitu, n), {std::string_view(kohad)...});
}
