#include "nimi.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "cp1257.h"
#include "tekst.h"

namespace {

// Whether s is all ASCII, as most names of most feeds are: then no library
// call is needed.
bool ascii7(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string vordlusnimi(std::string_view nimi) {
    std::string v;
    if (ascii7(nimi)) {
        v.assign(nimi);
    } else {
        utf8proc_uint8_t* valja = nullptr;
        const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE |
                                                            UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_LUMP);
        const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(nimi.data()),
                                                static_cast<utf8proc_ssize_t>(nimi.size()), &valja, options);
        if (n >= 0) v.assign(reinterpret_cast<const char*>(valja), static_cast<size_t>(n));
        std::free(valja);
        if (n < 0) v.assign(nimi);
    }
    // ASCII case; then white space and the punctuation that names are
    // written with or without ("Barcelona-Sants", "St. Peter's") as one
    // space, none at the ends. LUMP has made the other dashes and
    // apostrophes ASCII ones.
    std::string r;
    for (char c : v) {
        c = vaike(c);
        const bool vahe = c == ' ' || (c >= '\t' && c <= '\r') || c == '-' || c == '.' || c == ',' || c == '\'';
        if (!vahe) {
            r += c;
        } else if (!r.empty() && r.back() != ' ') {
            r += ' ';
        }
    }
    if (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

std::string tahesuuruseta(std::string_view nimi) {
    if (!ascii7(nimi)) {
        utf8proc_uint8_t* valja = nullptr;
        const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
        const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(nimi.data()),
                                                static_cast<utf8proc_ssize_t>(nimi.size()), &valja, options);
        std::string v;
        if (n >= 0) v.assign(reinterpret_cast<const char*>(valja), static_cast<size_t>(n));
        std::free(valja);
        if (n >= 0) return v;
    }
    // ASCII, or no UTF-8: its ASCII letters lower-cased.
    std::string v(nimi);
    for (char& c : v) c = vaike(c);
    return v;
}

namespace {

// Appends c, UTF-8, to r in Windows-1257: false, and r as it was, when the
// code page lacks a character of it.
bool muunda(std::string_view c, std::string& r) {
    const std::size_t enne = r.size();
    for (std::size_t i = 0; i < c.size();) {
        utf8proc_int32_t u = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(c.data() + i),
                                                    static_cast<utf8proc_ssize_t>(c.size() - i), &u);
        const std::optional<unsigned char> b = n > 0 ? cp1257Bait(static_cast<uint32_t>(u)) : std::nullopt;
        if (!b) {
            r.resize(enne);
            return false;
        }
        r += static_cast<char>(*b);
        i += static_cast<std::size_t>(n);
    }
    return true;
}

// The character c, UTF-8, mapped by utf8proc with options.
std::string kaardistatud(std::string_view c, int options) {
    utf8proc_uint8_t* valja = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(c.data()), static_cast<utf8proc_ssize_t>(c.size()),
                     &valja, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | options));
    std::string r = n >= 0 ? std::string(reinterpret_cast<const char*>(valja), static_cast<size_t>(n)) : "?";
    std::free(valja);
    return r;
}

// Appends to r the character c, which the code page lacks, as the Latin
// letters are transliterated: its compatibility form (ﬁ as fi, Ǆ as DŽ),
// else that without its marks (ñ as n, ç as c); false when neither goes in.
// A lone mark is nothing of its own.
bool lihtsustatud(std::string_view c, std::string& r) {
    const std::string vorm = kaardistatud(c, UTF8PROC_COMPAT | UTF8PROC_COMPOSE);
    if (vorm != c && muunda(vorm, r)) return true;
    const std::string margita = kaardistatud(c, UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK);
    return margita.empty() || (margita != c && muunda(margita, r));
}

}  // namespace

std::string cp1257(std::string_view sisend) {
    // Composed first: a letter written as its base and a mark (o and
    // U+0303, as some systems write names) is the letter the code page
    // has, õ, and only then, of one it lacks, the letter without its mark.
    const std::string koos = ascii7(sisend) ? std::string() : kaardistatud(sisend, UTF8PROC_COMPOSE);
    const std::string_view utf8 = koos.empty() || koos == "?" ? sisend : std::string_view(koos);
    std::string r;
    r.reserve(utf8.size());
    // A character at a time, a comment being short: one the code page lacks
    // goes in as its letters without their marks where it has them, else
    // as one question mark, as does a byte that is no UTF-8.
    for (size_t i = 0; i < utf8.size();) {
        utf8proc_int32_t koodipunkt = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data() + i),
                                                    static_cast<utf8proc_ssize_t>(utf8.size() - i), &koodipunkt);
        if (n <= 0) {
            r += '?';
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xc0) == 0x80) ++i;
            continue;
        }
        const std::string_view c = utf8.substr(i, static_cast<size_t>(n));
        i += static_cast<size_t>(n);
        if (const std::optional<unsigned char> b = cp1257Bait(static_cast<uint32_t>(koodipunkt))) {
            r += static_cast<char>(*b);
        } else if (!lihtsustatud(c, r)) {
            r += '?';
        }
    }
    return r;
}

std::size_t kaugus(std::string_view a, std::string_view b, std::size_t piir) {
    // Row by row over b; a row whose least cost passes the bound ends it.
    std::vector<std::size_t> rida(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) rida[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t vasak = i;        // rida[j - 1] of this row
        std::size_t diagonaal = i - 1;  // rida[j - 1] of the row before
        std::size_t vahim = vasak;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t yles = rida[j];
            const std::size_t v = std::min({yles + 1, vasak + 1, diagonaal + (a[i - 1] != b[j - 1])});
            diagonaal = yles;
            rida[j] = vasak = v;
            vahim = std::min(vahim, v);
        }
        rida[0] = i;
        if (vahim > piir) return piir + 1;
    }
    return rida[b.size()];
}
