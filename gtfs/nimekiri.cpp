/*
 * Reads the list of stops into one Loendis per row, and makes file names out of stop_ids.
 * loeNimekiri opens the list, checks its header in full before any row, then goes row by row; the
 * first fault ends it with a failure, so no part of a list is ever returned. Two maps live through
 * that loop and hold the files named so far, by path and by identity on disk, so that no two rows
 * write to one file. koigeFail stands apart and touches no file.
 */
#include "nimekiri.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "csvlugeja.h"
#include "kanal.h"
#include "peatused.h"
#include "tekst.h"

namespace {

// The order counts: l.on(j) and k[0], k[1], k[2] below go by the place of a column here, whatever
// its place in the list.
constexpr const char* kVeerud[] = {"peatus", "fail", "liinid"};

// tee as a file is compared with another of the list: its folders' "." and
// runs of '/' gone, so that "a.txt" and "./a.txt" are one.
std::string lihtne(const std::string& tee) {
    std::string r;
    for (std::size_t i = 0; i < tee.size();) {
        const std::size_t j = std::min(tee.find('/', i), tee.size());
        const std::string_view osa(tee.data() + i, j - i);
        // An empty first part means a leading '/', which is kept: "/a//./b" gives "/a/b". A ".."
        // stays as written, since after a linked folder it need not undo the part before it.
        if (osa.empty() && i == 0) r = "/";
        if (!osa.empty() && osa != ".") r += (r.empty() || r.back() == '/' ? "" : "/") + std::string(osa);
        i = j + 1;
    }
    return r;
}

// Of a file that is there, what says it is the one it is, links followed.
std::optional<std::pair<dev_t, ino_t>> kesOn(const std::string& tee) {
    struct stat st;
    if (::stat(tee.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

Tulemus<std::vector<Loendis>> loeNimekiri(const std::string& tee) {
    const int fd = ava(tee.c_str());
    if (fd < 0) return vigane(tee, susteemiViga("ei saa lugeda", errno));
    std::string lugemisviga;
    CsvLugeja l(
        [fd, &lugemisviga](char* buf, std::size_t n) {
            const std::ptrdiff_t r = fdLugeja(fd)(buf, n);
            // The text is made here, while errno is still that of the failed read.
            if (r < 0) lugemisviga = susteemiViga("ei saa lugeda", errno);
            return r;
        },
        std::vector<std::string>(std::begin(kVeerud), std::end(kVeerud)));
    // Every return once fd is open goes through this, so that it is closed exactly once.
    const auto lopp = [&](Tulemus<std::vector<Loendis>> r) {
        sulge(fd);
        return r;
    };
    const auto csvViga = [&]() -> Viga {
        if (l.viga() == CsvViga::lugemine) return vigane(tee, lugemisviga.empty() ? l.pohjus() : lugemisviga);
        return vigane(tee, l.pohjus(), l.vigaRida());
    };
    if (!l.loePaised()) {
        if (l.viga() != CsvViga::pole) return lopp(csvViga());
        return lopp(vigane(tee, "nimekiri on tühi: päist peatus,fail,liinid ei ole"));
    }
    // Unknown columns come before missing ones, so a misspelt header is reported by the name it
    // was given.
    for (const std::string& p : l.paised()) {
        if (std::find(std::begin(kVeerud), std::end(kVeerud), p) == std::end(kVeerud)) {
            return lopp(vigane(tee, "veerg " + jutus(p) + " ei ole nimekirja veerg: päis on peatus,fail,liinid", 1));
        }
        if (std::count(l.paised().begin(), l.paised().end(), p) > 1) {
            return lopp(vigane(tee, "veerg " + p + " on päises mitu korda", 1));
        }
    }
    for (std::size_t j = 0; j < std::size(kVeerud); ++j) {
        if (!l.on(j)) return lopp(vigane(tee, "veerg " + std::string(kVeerud[j]) + " puudub", 1));
    }
    const std::string kaust = kaustaOsa(tee);
    std::vector<Loendis> r;
    std::map<std::string, long> nimed;                  // each file, by its simple path, with its line
    std::map<std::pair<dev_t, ino_t>, long> olemas;     // each that is there, by what it is
    Kirje k;
    for (;;) {
        switch (l.jargmine(k)) {
            case CsvLugeja::Samm::kirje:
                break;
            case CsvLugeja::Samm::vale:
                return lopp(vigane(tee, "reas on " + std::to_string(l.valju()) + " välja, päises " +
                                            std::to_string(l.paised().size()),
                                   k.rida));
            case CsvLugeja::Samm::lopp:
                return lopp(std::move(r));
            case CsvLugeja::Samm::viga:
                return lopp(csvViga());
        }
        Loendis e;
        e.rida = k.rida;
        e.kysimus.peatus = std::string(k[0]);
        if (const std::optional<std::string> miks = paringuViga(e.kysimus.peatus)) {
            return lopp(vigane(tee, *miks, k.rida));
        }
        if (k[1].empty()) return lopp(vigane(tee, "failinimi on tühi", k.rida));
        e.fail = k[1].front() == '/' ? std::string(k[1]) : kaust + std::string(k[1]);
        // "2  11", with two blanks, gives "2", then an empty part that is skipped, then "11". The
        // min keeps remove_prefix within the text when no blank follows the last route.
        for (std::string_view liinid = k[2]; !liinid.empty();) {
            const std::size_t i = std::min(liinid.find_first_of(" \t"), liinid.size());
            if (i > 0) e.kysimus.liinid.emplace_back(liinid.substr(0, i));
            liinid.remove_prefix(std::min(i + 1, liinid.size()));
        }
        const auto kaks = [&](long enne) {
            return vigane(tee, "fail " + jutus(k[1]) + " on nimekirjas kaks korda, ka real " + std::to_string(enne),
                          k.rida);
        };
        // The path finds a repeat even of files not made yet; the identity finds one existing file
        // under two names, as through a link. A failed emplace leaves the earlier entry, whose
        // line the message gives.
        if (const auto [j, uus] = nimed.emplace(lihtne(e.fail), k.rida); !uus) return lopp(kaks(j->second));
        if (const auto on = kesOn(e.fail)) {
            if (const auto [j, uus] = olemas.emplace(*on, k.rida); !uus) return lopp(kaks(j->second));
        }
        r.push_back(std::move(e));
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
