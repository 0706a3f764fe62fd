/*
 * Packs the rows of stops.txt into a shared store and answers queries with indexes into the deque
 * of stops. Loading comes first: the id table and the folded names are each made once, from the
 * stops then present, and miss any added later. otsi has voldi fold the names just before a search
 * by name; lahimad reads the same folded names but does not fold them, so voldi must have run
 * before it.
 */
#include "peatused.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "keel.h"
#include "nimi.h"
#include "tabel.h"
#include "tekst.h"

namespace {

bool kohaks(const Peatus& p) {
    return p.liik == 0 || p.liik == 1;
}

}  // namespace

// The first four calls scan; the fifth builds the table. Though const, it writes mutable members,
// so two threads must not call it at once.
std::optional<std::size_t> Peatused::idga(std::string_view id) const {
    if (tabel_.empty() && ++kysitud_ <= 4) return otsiIdga(read, id);
    if (tabel_.empty()) {
        // A power of two lets & (n - 1) stand for the remainder, and at least twice the stops
        // leaves empty slots that end each probe: 13 stops give 32 slots.
        std::size_t n = 16;
        while (n < 2 * read.size()) n *= 2;
        tabel_.assign(n, 0);
        for (std::size_t i = 0; i < read.size(); ++i) {
            std::size_t j = rasi_(read[i].id()) & (n - 1);
            // Of two stops of one id, the first.
            for (; tabel_[j] != 0; j = (j + 1) & (n - 1)) {
                if (read[tabel_[j] - 1].id() == read[i].id()) break;
            }
            if (tabel_[j] == 0) tabel_[j] = static_cast<uint32_t>(i + 1);
        }
    }
    for (std::size_t j = rasi_(id) & (tabel_.size() - 1); tabel_[j] != 0; j = (j + 1) & (tabel_.size() - 1)) {
        if (read[tabel_[j] - 1].id() == id) return tabel_[j] - 1;
    }
    return std::nullopt;
}

std::optional<std::string> paringuViga(std::string_view paring) {
    if (paring.empty()) return tolgi("peatus on tühi");
    for (const std::string_view vorm : {"stop_id:", "stop_code:", "stop_name:"}) {
        // TRANSLATORS: {1} is the column the query asks by, as stop_id.
        if (paring == vorm) return jutus(vorm) + ": " + tolgi("{1} on tühi", vorm.substr(0, vorm.size() - 1));
    }
    return std::nullopt;
}

std::optional<std::size_t> otsiIdga(const PeatusteRead& peatused, std::string_view otsitav) {
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].id() == otsitav) return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> otsiKoodiga(const PeatusteRead& peatused, std::string_view otsitav) {
    std::vector<std::size_t> r;
    // Without this, an empty code would match every stop that has none.
    if (otsitav.empty()) return r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (kohaks(peatused[i]) && peatused[i].kood() == otsitav) r.push_back(i);
    }
    return r;
}

namespace {

// The words of a name as vordlusnimi gives it, which one space parts.
std::vector<std::string_view> sonad(std::string_view nimi) {
    std::vector<std::string_view> r;
    while (!nimi.empty()) {
        // The last word has no space after it: min turns npos into the length left, and below
        // keeps the cut within the text.
        const std::size_t i = std::min(nimi.find(' '), nimi.size());
        r.push_back(nimi.substr(0, i));
        nimi.remove_prefix(std::min(i + 1, nimi.size()));
    }
    return r;
}

}  // namespace

std::vector<std::size_t> otsiNimega(const PeatusteRead& peatused, std::string_view vordlus) {
    std::vector<std::size_t> r;
    // With no words all_of holds for every name, so an empty query would find every stop and
    // station.
    if (vordlus.empty()) return r;
    const auto leia = [&](auto&& sobib) {
        for (std::size_t i = 0; i < peatused.size(); ++i) {
            if (kohaks(peatused[i]) && sobib(peatused[i].vordlus)) r.push_back(i);
        }
        return !r.empty();
    };
    if (leia([&](std::string_view n) { return n == vordlus; })) return r;
    // Each word somewhere in the name, in any order, the whole as it stands
    // too: "mccarran airport" is "McCarran International Airport".
    const std::vector<std::string_view> s = sonad(vordlus);
    leia([&](std::string_view n) {
        return std::all_of(s.begin(), s.end(), [&](std::string_view w) { return n.find(w) != std::string_view::npos; });
    });
    return r;
}

bool uksKoht(const PeatusteRead& peatused, const std::vector<std::size_t>& leitud) {
    // A place is named by its station's id, or by the stop's own where it has no parent; a station
    // uses its own even when a parent is given.
    const auto koht = [&](std::size_t i) {
        const Peatus& p = peatused[i];
        return p.liik == 1 || p.vanem().empty() ? p.id() : p.vanem();
    };
    for (const std::size_t i : leitud) {
        if (koht(i) != koht(leitud.front())) return false;
    }
    return !leitud.empty();
}

Otsing otsi(Peatused& pp, std::string_view paring) {
    const auto eesliide = [&](std::string_view e) {
        if (paring.substr(0, e.size()) != e) return false;
        paring.remove_prefix(e.size());
        return true;
    };
    const auto nimega = [&] {
        voldi(pp);
        return Otsing{Otsing::Kuidas::nimi, otsiNimega(pp.read, vordlusnimi(paring))};
    };
    if (eesliide("stop_id:")) {
        const std::optional<std::size_t> i = pp.idga(puhasId(paring));
        return {Otsing::Kuidas::id, i ? std::vector<std::size_t>{*i} : std::vector<std::size_t>()};
    }
    if (eesliide("stop_code:")) return {Otsing::Kuidas::kood, otsiKoodiga(pp.read, paring)};
    if (eesliide("stop_name:")) return nimega();
    const std::optional<std::size_t> id = pp.idga(paring);
    std::vector<std::size_t> koodiga = otsiKoodiga(pp.read, paring);
    if (!id) return koodiga.empty() ? nimega() : Otsing{Otsing::Kuidas::kood, koodiga};
    // A code of the stop itself, or of its station's stops, names the same
    // place; a code of another does not.
    std::vector<std::size_t> koik{*id};
    for (const std::size_t i : koodiga) {
        if (i != *id) koik.push_back(i);
    }
    if (koik.size() == 1 || uksKoht(pp.read, koik)) return {Otsing::Kuidas::id, {*id}};
    return {Otsing::Kuidas::kahemotteline, koik};
}

// The keys are views into the stops' store, so the map must not outlive it. Only children of liik
// 0 are listed, which leaves out a station's entrances.
Jaamad jaamadeLapsed(const PeatusteRead& peatused) {
    Jaamad r;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        if (peatused[i].liik == 0 && !peatused[i].vanem().empty()) r[peatused[i].vanem()].push_back(i);
    }
    return r;
}

std::vector<std::size_t> lapsed(const PeatusteRead& peatused, const Jaamad& jaamad, std::size_t leitud) {
    if (peatused[leitud].liik != 1) return {leitud};
    const auto j = jaamad.find(peatused[leitud].id());
    return j == jaamad.end() ? std::vector<std::size_t>() : j->second;
}

std::vector<std::vector<std::size_t>> lahimad(const PeatusteRead& peatused, std::string_view otsitav) {
    // otsitav is a name as vordlusnimi gives it.
    const std::size_t piir = std::max<std::size_t>(1, otsitav.size() / 3);
    const std::vector<std::string_view> otsitavad = sonad(otsitav);
    constexpr std::size_t kKaugel = SIZE_MAX;
    // The distance of a name whose every word is near a word of the name
    // asked for, by the same rule, one word at a time: "Mccaran Airprt" is
    // near "McCarran International Airport", whatever stands between.
    const auto sonadeKaugus = [&](std::string_view nimi) {
        // One word is measured against whole names only; otherwise it would be near every long
        // name that holds a similar word.
        if (otsitavad.size() < 2) return kKaugel;
        const std::vector<std::string_view> nimes = sonad(nimi);
        std::size_t kokku = 0;
        for (const std::string_view w : otsitavad) {
            const std::size_t p = std::max<std::size_t>(1, w.size() / 3);
            std::size_t parim = kKaugel;
            for (const std::string_view n : nimes) {
                if ((n.size() > w.size() ? n.size() - w.size() : w.size() - n.size()) > p) continue;
                if (const std::size_t k = kaugus(w, n, p); k <= p) parim = std::min(parim, k);
            }
            if (parim == kKaugel) return kKaugel;
            // For "mccaran airprt" against "mccarran international airport", each word is 1 from
            // its match, so the sum is 2.
            kokku += parim;
        }
        return kokku;
    };
    // By name: its distance and the stops that bear it.
    std::map<std::string_view, std::pair<std::size_t, std::vector<std::size_t>>> nimed;
    for (std::size_t i = 0; i < peatused.size(); ++i) {
        const Peatus& p = peatused[i];
        if (!kohaks(p) || p.vordlus.empty()) continue;
        const auto j = nimed.find(p.vordlus);
        if (j != nimed.end()) {
            j->second.second.push_back(i);
            continue;
        }
        // A name far longer or shorter cannot be near as a whole.
        const std::size_t pikkusteVahe =
            p.vordlus.size() > otsitav.size() ? p.vordlus.size() - otsitav.size() : otsitav.size() - p.vordlus.size();
        std::size_t k = pikkusteVahe > piir ? kKaugel : kaugus(otsitav, p.vordlus, piir);
        // The words are tried when the whole is too far. Their sum may exceed piir, each word
        // having its own bound, so the next line tests against kKaugel.
        if (k > piir) k = sonadeKaugus(p.vordlus);
        if (k != kKaugel) nimed.emplace(p.vordlus, std::make_pair(k, std::vector<std::size_t>{i}));
    }
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> jarjest;
    for (auto& [_, v] : nimed) jarjest.push_back(std::move(v));
    // The map gave the names in byte order, and a stable sort keeps it between equal distances, so
    // ties do not depend on file order.
    std::stable_sort(jarjest.begin(), jarjest.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::vector<std::size_t>> r;
    for (std::size_t i = 0; i < jarjest.size() && i < 5; ++i) r.push_back(std::move(jarjest[i].second));
    return r;
}

void voldi(Peatused& pp) {
    if (pp.volditud) return;
    pp.volditud = true;
    for (Peatus& q : pp.read) {
        const std::string v = vordlusnimi(q.nimi());
        // An unchanged name shares the bytes already stored; a folded one must be copied into the
        // store, since v dies with this turn of the loop.
        q.vordlus = v == q.nimi() ? q.nimi() : pp.varamu.lisa(v);
    }
}

namespace {

struct Stop {
    std::string_view stop_id, stop_code, stop_name, location_type, parent_station, platform_code, stop_desc,
        stop_timezone;
};
constexpr Veerg<Stop> kStops[] = {
    {"stop_id", &Stop::stop_id, kNoutud},
    {"stop_code", &Stop::stop_code},
    {"stop_name", &Stop::stop_name},
    {"location_type", &Stop::location_type},
    {"parent_station", &Stop::parent_station},
    {"platform_code", &Stop::platform_code},
    {"stop_desc", &Stop::stop_desc},
    {"stop_timezone", &Stop::stop_timezone},
};

}  // namespace

Peatus Peatus::uus(Varamu& v, const Tekstid& t, int liik) {
    // Must agree with the loop that writes the lengths below, or the texts overrun the room
    // reserved: 127 takes 1 byte, 128 takes 2, 16384 takes 3.
    const auto pikkuseBaite = [](std::size_t n) {
        std::size_t b = 1;
        for (; n >= 0x80; n >>= 7) ++b;
        return b;
    };
    std::size_t kokku = 0;
    for (const std::string_view s : t) kokku += pikkuseBaite(s.size()) + s.size();
    Peatus p;
    // One reservation takes all the texts, and the Peatus keeps only this bare pointer: it is good
    // only while v lives and leaves the bytes in place.
    char* q = const_cast<char*>(v[v.varu(kokku)].data());
    p.tekstid_ = q;
    for (const std::string_view s : t) {
        // Seven bits at a time, the high bit set while more follow: 300 becomes 0xAC 0x02. An
        // empty text still writes one zero byte, which tekst needs to step past it.
        for (std::size_t n = s.size();; n >>= 7) {
            *q++ = static_cast<char>((n & 0x7fu) | (n >= 0x80 ? 0x80u : 0u));
            if (n < 0x80) break;
        }
        q = std::copy(s.begin(), s.end(), q);
    }
    // A negative number or one past 126 becomes 127, which fits int8_t and which kohaks refuses.
    p.liik = static_cast<int8_t>(liik >= 0 && liik < 127 ? liik : 127);
    return p;
}

Tulemus<> loePeatused(const Feed& f, Teated& t, Peatused& pp) {
    const std::string fail = failiNimi(f, "stops.txt");
    Vahele v(t, fail);
    Tulemus<Tabel> s = loeTabel(f, "stops.txt", kStops, v, [&](const Stop& r, long) {
        // The texts must stand in the order of Peatus::Tekst. Both ids pass through puhasId, so
        // that a parent_station can equal the stop_id it names. A location_type that yields no
        // number counts as 0, a stop.
        pp.read.push_back(Peatus::uus(pp.varamu,
                                      {puhasId(r.stop_id), r.stop_code, r.stop_name, r.platform_code,
                                       puhasId(r.parent_station),
                                       r.stop_desc, r.stop_timezone},
                                      taisarv(r.location_type).value_or(0)));
        return true;
    });
    if (!s) return s.viga();
    if (*s != Tabel::olemas) return puuduvTabel(*s, fail);
    return v.kasutatav();
}
