// Small text helpers that the feed's readers and the importer's messages
// share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The blanks that are trimmed from around a value: a space and a tab.
inline bool tyhik(char c) {
    return c == ' ' || c == '\t';
}

// c in lower case where it is an ASCII letter: as the names of files,
// headers and schemes are compared, whatever the locale.
inline char vaike(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// s without the spaces and tabs around it.
inline std::string_view trimmi(std::string_view s) {
    while (!s.empty() && tyhik(s.front())) s.remove_prefix(1);
    while (!s.empty() && tyhik(s.back())) s.remove_suffix(1);
    return s;
}

// Whether a and b are the same bytes. The ids compared row by row are a
// dozen bytes or so, which two or three loads of eight compare faster than
// a loop or a call of memcmp.
inline bool samad(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const auto sona = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (sona(a.data() + i) != sona(b.data() + i)) return false;
        }
        return sona(a.data() + n - 8) == sona(b.data() + n - 8);  // the last eight, read again where they overlap
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Bytes of the feed as a message may show them: valid UTF-8 passes, and a
// control byte or a byte that is no UTF-8 is written \xNN, so that nothing
// from a feed can move a terminal's cursor or set its title.
std::string kuvatav(std::string_view s);

// s between Estonian quotation marks, as kuvatav shows it: „s“.
std::string jutus(std::string_view s);

// n and the word for it: "1 väljumine", "2 väljumist".
inline std::string arvuga(std::size_t n, const char* uks, const char* mitu) {
    return std::to_string(n) + " " + (n == 1 ? uks : mitu);
}

// The texts one after another, with ", " between them.
std::string komaga(const std::vector<std::string>& osad);

// What failed, with the system's reason for error number e: "ei saa
// kirjutada: No space left on device".
std::string susteemiViga(std::string_view mis, int e);
