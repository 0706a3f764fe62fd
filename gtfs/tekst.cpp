/*
 * Turns raw feed bytes and lists into text for messages: kuvatav walks its input one utf8Jada
 * sequence at a time, copying or escaping each, and jutus quotes that result.
 */
#include "tekst.h"

#include <cstdio>
#include <cstring>

#include "keel.h"

// s must not be empty: its first byte is read before any length check.
size_t utf8Jada(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    size_t n = 0;
    // The second byte's range, narrowed for four lead bytes: after 0xe0 it starts at 0xa0, so E0
    // 80 80, an overlong U+0000, gives 0.
    unsigned char alt = 0x80;
    unsigned char ylem = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) alt = 0xa0;
        if (c == 0xed) ylem = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) alt = 0x90;
        if (c == 0xf4) ylem = 0x8f;
    } else {
        return 0;
    }
    // The size is tested first, so that b(1) is not read past a cut-off sequence.
    if (s.size() < n || b(1) < alt || b(1) > ylem) return 0;
    for (size_t i = 2; i < n; ++i) {
        if ((b(i) & 0xc0) != 0x80) return 0;
    }
    return n;
}

std::string kuvatav(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    while (!s.empty()) {
        const size_t n = utf8Jada(s);
        const auto c = static_cast<unsigned char>(s[0]);
        // C1 controls (U+0080 to U+009F) too: some terminals obey them.
        const bool c1 = n == 2 && c == 0xc2 && static_cast<unsigned char>(s[1]) < 0xa0;
        if (n == 0 || c < 0x20 || c == 0x7f || c1) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            r += hex;
            if (c1) {
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[1]));
                r += hex;
            }
            // Only the bad byte is dropped, and the next is tried afresh: C3 41 becomes \xC3 and
            // then A.
            s.remove_prefix(c1 ? 2 : 1);
        } else {
            r.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return r;
}

std::string jutus(std::string_view s) {
    // TRANSLATORS: a text of the feed or of the command line, quoted alone,
    // as an item of a list.
    return tolgi("„{1}“", kuvatav(s));
}

std::string susteemiPohjus(int e) {
    // Copied at once, as a later strerror call may overwrite its buffer.
    return std::strerror(e);
}

std::string komaga(const std::vector<std::string>& osad) {
    std::string s;
    for (const std::string& o : osad) s += (s.empty() ? "" : ", ") + o;
    return s;
}
