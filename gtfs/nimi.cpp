#include "nimi.h"

#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The length of the UTF-8 sequence that begins with b, or 1 for a byte that
// begins none.
size_t jadaPikkus(unsigned char b) {
    if (b >= 0xf0 && b <= 0xf4) return 4;
    if (b >= 0xe0) return b <= 0xef ? 3 : 1;
    if (b >= 0xc2) return 2;
    return 1;
}

}  // namespace

std::string vordlusnimi(std::string_view nimi) {
    const bool ascii = std::all_of(nimi.begin(), nimi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string v;
    if (ascii) {
        // Most names of most feeds: no library call.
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
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
    std::string v;
    if (std::all_of(nimi.begin(), nimi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        v.assign(nimi);
        for (char& c : v) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return v;
    }
    utf8proc_uint8_t* valja = nullptr;
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(nimi.data()),
                                            static_cast<utf8proc_ssize_t>(nimi.size()), &valja, options);
    if (n >= 0) v.assign(reinterpret_cast<const char*>(valja), static_cast<size_t>(n));
    std::free(valja);
    if (n < 0) {
        v.assign(nimi);
        for (char& c : v) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return v;
}

std::string cp1257(std::string_view utf8) {
    const iconv_t cd = iconv_open("CP1257", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: ASCII passes, and everything else is a question.
        std::string r;
        for (size_t i = 0; i < utf8.size(); i += jadaPikkus(static_cast<unsigned char>(utf8[i]))) {
            r += static_cast<unsigned char>(utf8[i]) < 0x80 ? utf8[i] : '?';
        }
        return r;
    }
    std::string r(utf8.size(), '\0');  // never longer than its UTF-8
    char* sisse = const_cast<char*>(utf8.data());
    size_t jaanud = utf8.size();
    char* valja = r.data();
    size_t ruum = r.size();
    while (jaanud > 0) {
        if (iconv(cd, &sisse, &jaanud, &valja, &ruum) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: one byte for every character at most
        // A character the code page lacks, a byte that is no UTF-8, or a
        // sequence cut short: one question mark, and on past it.
        const size_t pikkus = jadaPikkus(static_cast<unsigned char>(*sisse));
        size_t n = 1;
        while (n < pikkus && n < jaanud && (static_cast<unsigned char>(sisse[n]) & 0xc0) == 0x80) ++n;
        sisse += n;
        jaanud -= n;
        *valja++ = '?';
        --ruum;
    }
    iconv_close(cd);
    r.resize(r.size() - ruum);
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
