#include "nimekiri.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "cp1257.h"
#include "csvlugeja.h"
#include "kanal.h"
#include "keel.h"
#include "matkad.h"
#include "peatused.h"
#include "teed.h"
#include "tekst.h"

namespace {

// The list's columns: the first three each row needs, the last is the
// keeper's own words, which are passed over.
constexpr const char* kVeerud[] = {"peatus", "fail", "liinid", "märkus"};
constexpr std::size_t kNoutud = 3;

// A list of every stop of a national feed is a few MiB: what is far larger
// is no list, and is not read into memory whole.
constexpr std::size_t kSuurim = std::size_t{64} << 20;

// The whole list: it is read before the feed, and its code is told from
// all of its bytes before any row counts.
Tulemus<std::string> loeKoik(const std::string& tee) {
    const int fd = ava(tee.c_str());
    if (fd < 0) return vigane(tee, tolgi("ei saa lugeda: {1}", susteemiPohjus(errno)));
    const Lugeja loe = fdLugeja(fd);
    std::string b;
    for (std::size_t n = b.size();; n = b.size()) {
        b.resize(n + (std::size_t{1} << 16));
        const std::ptrdiff_t r = loe(&b[n], b.size() - n);
        if (r < 0) {
            const int e = errno;
            sulge(fd);
            return vigane(tee, tolgi("ei saa lugeda: {1}", susteemiPohjus(e)));
        }
        b.resize(n + static_cast<std::size_t>(r));
        if (r == 0) break;
        if (b.size() > kSuurim) {
            sulge(fd);
            return vigane(tee, tolgi("nimekiri on suurem kui 64 MiB: see ei ole peatuste nimekiri"));
        }
    }
    sulge(fd);
    return b;
}

// The code point u in UTF-8.
std::string utf8(uint32_t u) {
    if (u < 0x80) return std::string(1, static_cast<char>(u));
    if (u < 0x800) return {static_cast<char>(0xc0 | u >> 6), static_cast<char>(0x80 | (u & 0x3f))};
    return {static_cast<char>(0xe0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3f)),
            static_cast<char>(0x80 | (u & 0x3f))};
}

// Why the bytes b of the list tee are no UTF-8 text: UTF-16, which a
// spreadsheet's "Unicode text" is, or a byte of another code page, most
// likely the Windows-1257 of a Baltic spreadsheet's "ANSI", by its line.
// Every name of such a list would be no stop's, and its files none.
std::optional<Viga> kooditudViga(const std::string& tee, std::string_view b) {
    if (b.substr(0, 2) == "\xff\xfe" || b.substr(0, 2) == "\xfe\xff" || b.find('\0') != std::string_view::npos) {
        return vigane(tee, tolgi("nimekiri on UTF-16 kodeeringus, mitte UTF-8: salvesta see tabelarvutusest kujul "
                                 "„CSV UTF-8“"));
    }
    long rida = 1;
    for (std::size_t i = 0; i < b.size();) {
        const std::size_t n = utf8Jada(b.substr(i));
        if (n > 0) {
            rida += b[i] == '\n' || (b[i] == '\r' && (i + 1 == b.size() || b[i + 1] != '\n'));
            i += n;
            continue;
        }
        const auto c = static_cast<unsigned char>(b[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        const uint16_t u = c >= 0x80 ? kCp1257[c - 0x80] : 0;
        if (u == 0) {
            return vigane(tee, tolgi("nimekiri ei ole UTF-8 (bait {1}): salvesta see tabelarvutusest kujul „CSV UTF-8“", hex),
                          rida);
        }
        return vigane(tee,
                      tolgi("nimekiri ei ole UTF-8, vaid ilmselt Windows-1257 („ANSI“), kus bait {1} on „{2}“: salvesta "
                            "see tabelarvutusest kujul „CSV UTF-8“",
                            hex, utf8(u)),
                      rida);
    }
    return std::nullopt;
}

// Whether the list's fields are parted by ';', as a spreadsheet of a
// Baltic locale saves "CSV": the header line's first ',' or ';' says.
bool semikoolonitega(std::string_view b) {
    const std::size_t i = b.find_first_of(",;\r\n");
    return i != std::string_view::npos && b[i] == ';';
}

// ',' and ';' swapped: a list parted by ';' so swapped is read as one
// parted by ',', each of its fields as it was written swapped once more.
void vaheta(std::string& s) {
    for (char& c : s) {
        if (c == ',' || c == ';') c = c == ',' ? ';' : ',';
    }
}

// The failure of the list tee whose columns, named paised, are none of a
// list's: one unknown, one named twice, one missing. A column with no name
// after the named ones is a spreadsheet's leftover, and is passed over.
std::optional<Viga> paiseViga(const std::string& tee, std::vector<std::string> paised) {
    while (!paised.empty() && paised.back().empty()) paised.pop_back();
    for (const std::string& p : paised) {
        if (std::find(std::begin(kVeerud), std::end(kVeerud), p) == std::end(kVeerud)) {
            return vigane(tee,
                          tolgi("veerg „{1}“ ei ole nimekirja veerg: päis on peatus,fail,liinid ja soovi korral märkus",
                                kuvatav(p)),
                          1);
        }
        if (std::count(paised.begin(), paised.end(), p) > 1) {
            return vigane(tee, tolgi("veerg {1} on päises mitu korda", p), 1);
        }
    }
    for (std::size_t j = 0; j < kNoutud; ++j) {
        if (std::find(paised.begin(), paised.end(), kVeerud[j]) == paised.end()) {
            return vigane(tee, tolgi("veerg {1} puudub", kVeerud[j]), 1);
        }
    }
    return std::nullopt;
}

// The routes of a field of them, parted by blanks.
std::vector<std::string> liinideks(std::string_view liinid) {
    std::vector<std::string> r;
    while (!liinid.empty()) {
        const std::size_t i = std::min(liinid.find_first_of(" \t"), liinid.size());
        if (i > 0) r.emplace_back(liinid.substr(0, i));
        liinid.remove_prefix(std::min(i + 1, liinid.size()));
    }
    return r;
}

// The list's rows, one by one: each file named once, by its name and by
// what it is.
class Read {
public:
    Read(const std::string& tee, bool vahetatud) : tee_(tee), kaust_(kaustaOsa(tee)), vahetatud_(vahetatud) {}

    // The row k as a stop of the list, or the failure that refuses the
    // list; nothing for a row of no stop, file or routes (a spreadsheet's
    // empty row, or a line of the keeper's words alone).
    Tulemus<std::optional<Loendis>> rida(const Kirje& k) {
        std::string v[kNoutud];
        for (std::size_t j = 0; j < kNoutud; ++j) {
            v[j] = std::string(k[j]);
            if (vahetatud_) vaheta(v[j]);
        }
        if (v[0].empty() && v[1].empty() && v[2].empty()) return std::optional<Loendis>();
        Loendis e;
        e.rida = k.rida;
        e.kysimus.peatus = v[0];
        if (const std::optional<std::string> miks = paringuViga(e.kysimus.peatus)) return vigane(tee_, *miks, k.rida);
        if (v[1].empty()) return vigane(tee_, tolgi("failinimi on tühi"), k.rida);
        e.fail = v[1].front() == '/' ? v[1] : kaust_ + v[1];
        e.kysimus.liinid = liinideks(v[2]);
        for (const std::string& liin : e.kysimus.liinid) {
            if (const std::optional<std::string> miks = liiniViga(liin)) return vigane(tee_, *miks, k.rida);
        }
        const auto kaks = [&](long enne) {
            return vigane(tee_, tolgi("fail „{1}“ on nimekirjas kaks korda, ka real {2}", kuvatav(v[1]), std::to_string(enne)),
                          k.rida);
        };
        const Tee t = lahenda(e.fail);
        if (const auto [j, uus] = nimed_.emplace(std::make_tuple(t.dev, t.ino, t.alla), k.rida); !uus) {
            return kaks(j->second);
        }
        if (t.fail) {
            if (const auto [j, uus] = olemas_.emplace(*t.fail, k.rida); !uus) return kaks(j->second);
        }
        return std::optional<Loendis>(std::move(e));
    }

private:
    const std::string& tee_;
    const std::string kaust_;
    const bool vahetatud_;
    // Each file with its line, by which file it is (teed.h): its place,
    // and, of one that is there, the file itself.
    std::map<std::tuple<dev_t, ino_t, std::string>, long> nimed_;
    std::map<std::pair<dev_t, ino_t>, long> olemas_;
};

}  // namespace

Tulemus<std::vector<Loendis>> loeNimekiri(const std::string& tee) {
    Tulemus<std::string> b = loeKoik(tee);
    if (!b) return b.viga();
    if (std::optional<Viga> v = kooditudViga(tee, *b)) return *v;
    const bool vahetatud = semikoolonitega(std::string_view(*b).substr(b->compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0));
    if (vahetatud) vaheta(*b);
    CsvLugeja l(tekstiLugeja(*b), std::vector<std::string>(std::begin(kVeerud), std::end(kVeerud)));
    const auto csvViga = [&]() -> Viga { return vigane(tee, l.pohjus(), l.vigaRida()); };
    if (!l.loePaised()) {
        if (l.viga() != CsvViga::pole) return csvViga();
        return vigane(tee, tolgi("nimekiri on tühi: päist peatus,fail,liinid ei ole"));
    }
    std::vector<std::string> paised = l.paised();
    if (vahetatud) std::for_each(paised.begin(), paised.end(), vaheta);
    if (std::optional<Viga> v = paiseViga(tee, std::move(paised))) return *v;
    std::vector<Loendis> r;
    Read read(tee, vahetatud);
    Kirje k;
    for (;;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                break;
            case CsvLugeja::Samm::vale:
                return vigane(tee,
                              tolgi("reas on {1} välja, päises {2}", std::to_string(l.valju()),
                                    std::to_string(l.paised().size())),
                              k.rida);
            case CsvLugeja::Samm::lopp:
                return r;
            case CsvLugeja::Samm::viga:
                return csvViga();
        }
        Tulemus<std::optional<Loendis>> e = read.rida(k);
        if (!e) return e.viga();
        if (*e) r.push_back(std::move(**e));
    }
}

std::string koigeFail(std::string_view stop_id) {
    std::string r;
    for (const char c : stop_id) {
        if (tahtNumber(c) || c == '-' || c == '_') {
            r += c;
        } else {
            // Room for '%', two digits and the closing zero. Without the cast a negative char
            // would widen to FFFFFF.. and be cut to "%FF". As '%' itself becomes %25, "a.b"
            // (a%2Eb) and "a%2Eb" (a%252Eb) stay apart.
            char x[4];
            std::snprintf(x, sizeof x, "%%%02X", static_cast<unsigned char>(c));
            r += x;
        }
    }
    return r + ".txt";
}
