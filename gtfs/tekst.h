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

// Whether a and b are the same but for the case of ASCII letters: as the
// names of files, headers and schemes are compared.
inline bool suurtahtedeta(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (vaike(a[i]) != vaike(b[i])) return false;
    }
    return true;
}

// Whether c is an ASCII letter or digit.
inline bool tahtNumber(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The folder of the path tee, with its '/', or empty for a name alone.
inline std::string kaustaOsa(const std::string& tee) {
    const std::size_t kaldkriips = tee.rfind('/');
    return kaldkriips == std::string::npos ? std::string() : tee.substr(0, kaldkriips + 1);
}

// A folder from kaustaOsa as it is opened and named: "." for none.
inline std::string kaustaNimi(const std::string& kaust) {
    return kaust.empty() ? "." : kaust;
}

// s without the spaces and tabs around it.
inline std::string_view trimmi(std::string_view s) {
    while (!s.empty() && tyhik(s.front())) s.remove_prefix(1);
    while (!s.empty() && tyhik(s.back())) s.remove_suffix(1);
    return s;
}

// An id without the blanks around it that trimmi leaves: a no-break space
// and the other spaces of Unicode, which a spreadsheet or an export writes
// where a space was meant, and which would make "S1" and "S1\u00a0" two
// stops. Cheap where, as nearly always, neither end is such a byte.
inline std::string_view puhasId(std::string_view s) {
    const auto tyhi = [](std::string_view t, bool lopus) -> std::size_t {
        // The UTF-8 of U+00A0, U+1680, U+2000 to U+200B, U+2028, U+2029,
        // U+202F, U+205F, U+3000 and U+FEFF, as long as they are.
        static constexpr std::string_view kTyhjad[] = {
            "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
            "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
            "\xe2\x80\x8a", "\xe2\x80\x8b", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
            "\xe3\x80\x80", "\xef\xbb\xbf"};
        for (const std::string_view b : kTyhjad) {
            if (t.size() >= b.size() && t.substr(lopus ? t.size() - b.size() : 0, b.size()) == b) return b.size();
        }
        return 0;
    };
    for (;;) {
        if (s.empty()) return s;
        if (static_cast<unsigned char>(s.front()) >= 0x80) {
            if (const std::size_t n = tyhi(s, false)) {
                s = trimmi(s.substr(n));
                continue;
            }
        }
        if (static_cast<unsigned char>(s.back()) >= 0x80) {
            if (const std::size_t n = tyhi(s, true)) {
                s = trimmi(s.substr(0, s.size() - n));
                continue;
            }
        }
        return s;
    }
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

// The length of the valid UTF-8 sequence at the start of s, or 0 when it
// begins none: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8Jada(std::string_view s);

// Bytes of the feed as a message may show them: valid UTF-8 passes, and a
// control byte or a byte that is no UTF-8 is written \xNN, so that nothing
// from a feed can move a terminal's cursor or set its title.
std::string kuvatav(std::string_view s);

// s between the quotation marks of the keeper's language, as kuvatav shows
// it: „s“. A message that quotes a text has the marks in its own words;
// this is a text quoted alone, as an item of a list.
std::string jutus(std::string_view s);

// The texts one after another, with ", " between them.
std::string komaga(const std::vector<std::string>& osad);

// The system's reason for error number e, as strerror gives it in the
// locale's language: what fills the place of a message that says what
// failed, "ei saa kirjutada: {1}".
std::string susteemiPohjus(int e);
