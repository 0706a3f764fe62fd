#include "nimekiri.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "csvlugeja.h"
#include "kanal.h"
#include "peatused.h"
#include "teed.h"
#include "tekst.h"

namespace {

constexpr const char* kVeerud[] = {"peatus", "fail", "liinid"};

}  // namespace

Tulemus<std::vector<Loendis>> loeNimekiri(const std::string& tee) {
    const int fd = ava(tee.c_str());
    if (fd < 0) return vigane(tee, susteemiViga("ei saa lugeda", errno));
    std::string lugemisviga;
    CsvLugeja l(
        [fd, &lugemisviga](char* buf, std::size_t n) {
            const std::ptrdiff_t r = fdLugeja(fd)(buf, n);
            if (r < 0) lugemisviga = susteemiViga("ei saa lugeda", errno);
            return r;
        },
        std::vector<std::string>(std::begin(kVeerud), std::end(kVeerud)));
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
    // Each file with its line, by which file it is: its place, and, of one
    // that is there, the file itself.
    std::map<std::tuple<dev_t, ino_t, std::string>, long> nimed;
    std::map<std::pair<dev_t, ino_t>, long> olemas;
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
        for (std::string_view liinid = k[2]; !liinid.empty();) {
            const std::size_t i = std::min(liinid.find_first_of(" \t"), liinid.size());
            if (i > 0) e.kysimus.liinid.emplace_back(liinid.substr(0, i));
            liinid.remove_prefix(std::min(i + 1, liinid.size()));
        }
        const auto kaks = [&](long enne) {
            return vigane(tee, "fail " + jutus(k[1]) + " on nimekirjas kaks korda, ka real " + std::to_string(enne),
                          k.rida);
        };
        const Tee t = lahenda(e.fail);
        if (const auto [j, uus] = nimed.emplace(std::make_tuple(t.dev, t.ino, t.alla), k.rida); !uus) {
            return lopp(kaks(j->second));
        }
        if (t.fail) {
            if (const auto [j, uus] = olemas.emplace(*t.fail, k.rida); !uus) return lopp(kaks(j->second));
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
            char x[4];
            std::snprintf(x, sizeof x, "%%%02X", static_cast<unsigned char>(c));
            r += x;
        }
    }
    return r + ".txt";
}
