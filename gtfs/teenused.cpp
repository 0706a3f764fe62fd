#include "teenused.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel.h"
#include "tabel.h"
#include "indeks.h"
#include "tekst.h"

namespace {

struct Calendar {
    std::string_view service_id, monday, tuesday, wednesday, thursday, friday, saturday, sunday, start_date, end_date;
};
constexpr Veerg<Calendar> kCalendar[] = {
    {"service_id", &Calendar::service_id, kNoutud}, {"monday", &Calendar::monday, kNoutud},
    {"tuesday", &Calendar::tuesday, kNoutud},       {"wednesday", &Calendar::wednesday, kNoutud},
    {"thursday", &Calendar::thursday, kNoutud},     {"friday", &Calendar::friday, kNoutud},
    {"saturday", &Calendar::saturday, kNoutud},     {"sunday", &Calendar::sunday, kNoutud},
    {"start_date", &Calendar::start_date, kNoutud}, {"end_date", &Calendar::end_date, kNoutud},
};
// The weekdays from Monday, as Kalender::nadal has their bits.
constexpr std::string_view Calendar::*kNadal[] = {&Calendar::monday,   &Calendar::tuesday, &Calendar::wednesday,
                                                  &Calendar::thursday, &Calendar::friday,  &Calendar::saturday,
                                                  &Calendar::sunday};

struct CalendarDate {
    std::string_view service_id, date, exception_type;
};
constexpr Veerg<CalendarDate> kCalendarDates[] = {
    {"service_id", &CalendarDate::service_id, kNoutud},
    {"date", &CalendarDate::date, kNoutud},
    {"exception_type", &CalendarDate::exception_type, kNoutud},
};

}  // namespace

namespace {

// What the calendars say of the window's days: of the services whose
// calendar row runs on some of them, those days; of those with exceptions
// in it, the exceptions. A row whose days all lie outside it is kept as
// nothing: an exception adds a day to it as to a service of no row, and
// takes none away. So a national calendar costs its services near the
// date, not its rows.
struct Ikkunas {
    Indeks kalendris;
    std::vector<Paevad> kalender;  // by the number in kalendris; 0 for a row that came later with none
    Indeks erandiga;
    std::vector<std::array<Erand, kPaevi>> erandid;  // by the number in erandiga

    // The window's days of a calendar row of service id. Of a service_id
    // twice, the later row counts.
    void kalendrist(std::string_view id, Paevad mask) {
        if (mask != 0) {
            const auto [i, uus] = kalendris.lisa(id);
            if (uus) kalender.push_back(0);
            kalender[i] = mask;
        } else if (const std::optional<uint32_t> i = kalendris.leia(id)) {
            kalender[*i] = 0;
        }
    }

    // An exception of service id on day e, kept only where it can reach
    // the date d: a national feed has a great many.
    void erandist(std::string_view id, Paev d, Paev e, Erand erand) {
        const int64_t i = int64_t{d} + 1 - e;
        if (i < 0 || i >= kPaevi) return;
        const auto [j, uus] = erandiga.lisa(id);
        if (uus) erandid.emplace_back().fill(Erand::pole);
        erandid[j][static_cast<size_t>(i)] = erand;
    }
};

// The first and last day any service runs on, with the file that gave each.
struct Ulatus {
    Paev varaseim = std::numeric_limits<Paev>::max();
    Paev hiliseim = std::numeric_limits<Paev>::min();
    const char* varaseimKust = "";
    const char* hiliseimKust = "";

    void laienda(Paev algus, Paev lopp, const char* kust) {
        if (algus < varaseim) varaseim = algus, varaseimKust = kust;
        if (lopp > hiliseim) hiliseim = lopp, hiliseimKust = kust;
    }
};

// Every service and date of calendar_dates.txt, to find one given twice:
// (service, date) and the line.
struct Kuupaevad {
    Indeks teenusteNimed;
    std::vector<std::pair<uint64_t, long>> read;
};

// A row of calendar.txt as a Kalender, or nothing when a date or a weekday
// of it is none.
std::optional<Kalender> kalendriks(const Calendar& r) {
    Kalender c{};
    const auto algus = kuupaev(r.start_date);
    const auto lopp = kuupaev(r.end_date);
    bool hea = algus && lopp;
    for (int w = 0; w < 7; ++w) {
        const std::string_view lipp = r.*kNadal[w];
        hea = hea && (lipp == "0" || lipp == "1");
        if (lipp == "1") c.nadal = static_cast<uint8_t>(c.nadal | 1u << w);
    }
    if (!hea) return std::nullopt;
    c.algus = *algus;
    c.lopp = *lopp;
    return c;
}

// calendar.txt into the window of date d, and its days into the span.
Tulemus<Tabel> loeKalender(const Feed& f, Teated& t, Paev d, Vahele& kalendrist, Ikkunas& ikkunas, Ulatus& ulatus) {
    const KalendriPaevad kalendriPaevad(d);
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    return loeTabel(f, "calendar.txt", kCalendar, kalendrist, [&](const Calendar& r, long rida) {
        const std::optional<Kalender> c = kalendriks(r);
        if (!c) {
            kalendrist.jata(rida, lause("vigane kuupäev või nädalapäev"));
            return true;
        }
        if (c->algus > c->lopp) {
            t.hoiatus(kalendriFail, rida, [&] {
                return tolgi("start_date {1} on hilisem kui end_date {2}: teenus „{3}“ ei sõida kunagi", iso(c->algus),
                             iso(c->lopp), kuvatav(r.service_id));
            });
            return true;
        }
        ulatus.laienda(c->algus, c->lopp, "calendar.txt");
        ikkunas.kalendrist(r.service_id, kalendriPaevad(*c));
        return true;
    });
}

// calendar_dates.txt into the window of date d, its added days into the
// span, and each service and date into kuupaevad.
Tulemus<Tabel> loeErandid(const Feed& f, Paev d, Vahele& eranditest, Ikkunas& ikkunas, Ulatus& ulatus,
                          Kuupaevad& kuupaevad) {
    return loeTabel(f, "calendar_dates.txt", kCalendarDates, eranditest, [&](const CalendarDate& r, long rida) {
        const auto e = kuupaev(r.date);
        const std::string_view tyyp = r.exception_type;
        if (!e || (tyyp != "1" && tyyp != "2")) {
            eranditest.jata(rida, lause("vigane kuupäev või exception_type"));
            return true;
        }
        const uint32_t teenus = kuupaevad.teenusteNimed.lisa(r.service_id).first;
        kuupaevad.read.emplace_back(uint64_t{teenus} << 32 | static_cast<uint32_t>(*e), rida);
        if (tyyp == "1") ulatus.laienda(*e, *e, "calendar_dates.txt");
        ikkunas.erandist(r.service_id, d, *e, tyyp == "1" ? Erand::lisatud : Erand::eemaldatud);
        return true;
    });
}

// The failure of the two files read as kal and era, when they give no
// calendar: both absent or empty, one's rows all skipped, or no day at all.
Tulemus<> kalendridKasutatavad(const std::string& kalendriFail, const std::string& eranditeFail, Tabel kal, Tabel era,
                               const Vahele& kalendrist, const Vahele& eranditest, const Ulatus& ulatus) {
    if (kal != Tabel::olemas && era != Tabel::olemas) {
        return vigane(kalendriFail, kal == Tabel::tyhi ? tolgi("fail on tühi ja calendar_dates.txt puudub või on tühi")
                                                        : tolgi("fail puudub, calendar_dates.txt samuti"));
    }
    if (Tulemus<> k = kalendrist.kasutatav(); !k) return k.viga();
    if (Tulemus<> k = eranditest.kasutatav(); !k) return k.viga();
    // A feed whose services run on no day at all is none: a day without
    // buses made of it would stand in for a good timetable.
    if (ulatus.varaseim > ulatus.hiliseim) {
        return vigane(kal == Tabel::olemas ? kalendriFail : eranditeFail,
                      tolgi("ükski teenus ei sõida ühelgi päeval: calendar.txt ja calendar_dates.txt ei anna ühtki "
                            "sõidupäeva"));
    }
    return korras;
}

// A warning of each service and date given again, at its later line.
void hoiataKordustest(Teated& t, const std::string& eranditeFail, Kuupaevad& kuupaevad) {
    std::vector<std::pair<uint64_t, long>>& read = kuupaevad.read;
    std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < read.size(); ++i) {
        if (read[i].first != read[i - 1].first) continue;
        const uint64_t v = read[i].first;
        t.hoiatus(eranditeFail, read[i].second, [&] {
            return tolgi("teenus „{1}“ ja kuupäev {2} on ka real {3}; loeb see, mis on failis hiljem",
                         kuvatav(kuupaevad.teenusteNimed[static_cast<uint32_t>(v >> 32)]),
                         iso(static_cast<Paev>(static_cast<uint32_t>(v))), std::to_string(read[i - 1].second));
        });
    }
}

// A service's days: its calendar's, but where an exception (of erandid,
// when it has any) says otherwise.
Paevad paevadErandiga(Paevad kalendriJargi, const std::array<Erand, kPaevi>* erandid) {
    Paevad mask = 0;
    for (int i = 0; i < kPaevi; ++i) {
        const Erand erand = erandid == nullptr ? Erand::pole : (*erandid)[static_cast<size_t>(i)];
        if (erand == Erand::lisatud || (erand == Erand::pole && (kalendriJargi >> i & 1) != 0)) mask |= Paevad{1} << i;
    }
    return mask;
}

// The services of the window that run on some of its days, with those days.
Teenused teenusteks(const Ikkunas& ikkunas) {
    Teenused r;
    const auto lisa = [&](std::string_view teenus, Paevad kalendriJargi, const std::array<Erand, kPaevi>* erandid) {
        const Paevad mask = paevadErandiga(kalendriJargi, erandid);
        if (mask == 0) return;
        r.idd.lisa(teenus);
        r.paevad.push_back(mask);
    };
    for (uint32_t i = 0; i < ikkunas.kalendris.size(); ++i) {
        const std::optional<uint32_t> j = ikkunas.erandiga.leia(ikkunas.kalendris[i]);
        lisa(ikkunas.kalendris[i], ikkunas.kalender[i], j ? &ikkunas.erandid[*j] : nullptr);
    }
    for (uint32_t j = 0; j < ikkunas.erandiga.size(); ++j) {
        if (!ikkunas.kalendris.leia(ikkunas.erandiga[j])) lisa(ikkunas.erandiga[j], 0, &ikkunas.erandid[j]);
    }
    r.idd.teeSoel();  // trips.txt asks it for services far from the date too
    return r;
}

}  // namespace

Tulemus<Teenused> teenused(const Feed& f, Teated& t, Paev d) {
    Ikkunas ikkunas;
    // Most rows of a national calendar are of services far from the date,
    // looked for in kalendris only for a row of one twice.
    ikkunas.kalendris.teeSoel();
    Ulatus ulatus;
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    Vahele kalendrist(t, kalendriFail);
    Tulemus<Tabel> kal = loeKalender(f, t, d, kalendrist, ikkunas, ulatus);
    if (!kal) return kal.viga();
    const std::string eranditeFail = failiNimi(f, "calendar_dates.txt");
    Vahele eranditest(t, eranditeFail);
    Kuupaevad kuupaevad;
    Tulemus<Tabel> era = loeErandid(f, d, eranditest, ikkunas, ulatus, kuupaevad);
    if (!era) return era.viga();
    if (Tulemus<> k = kalendridKasutatavad(kalendriFail, eranditeFail, *kal, *era, kalendrist, eranditest, ulatus); !k) {
        return k.viga();
    }
    hoiataKordustest(t, eranditeFail, kuupaevad);
    Teenused r = teenusteks(ikkunas);
    r.periood = {ulatus.varaseim, ulatus.hiliseim, ulatus.varaseimKust, ulatus.hiliseimKust};
    return r;
}

Periood periood(const Andmed& a, const Teenused& teenused) {
    // Where feed_info.txt gives an end, it counts; the services give those
    // it leaves open.
    Periood r = a.periood;
    if (!r.alates) {
        r.alates = teenused.periood.alates;
        r.alatesKust = teenused.periood.alatesKust;
    }
    if (!r.kuni) {
        r.kuni = teenused.periood.kuni;
        r.kuniKust = teenused.periood.kuniKust;
    }
    return r;
}

std::string kuva(const Periood& p) {
    // TRANSLATORS: the days a feed is valid, from its first to its last;
    // "..." for an end it does not give.
    return tolgi("{1} kuni {2}", p.alates ? iso(*p.alates) : std::string("..."), p.kuni ? iso(*p.kuni) : std::string("..."));
}

Tulemus<Periood> kehtivus(const Feed& f, Teated& t, const Andmed& a, const Teenused& teenused, Paev d) {
    const Periood periood = ::periood(a, teenused);
    const bool enne = periood.alates && d < *periood.alates;
    if (enne || (periood.kuni && d > *periood.kuni)) {
        return vastuseta(failiNimi(f, enne ? periood.alatesKust : periood.kuniKust),
                         tolgi("kuupäev {1} on väljaspool andmete kehtivust ({2})", iso(d), kuva(periood)));
    }
    if (periood.kuni && *periood.kuni - d < 7 && !t.uuendab) {
        t.hoiatus(tolgi("andmed kehtivad kuni {1}: uuenda neid, enne kui peatuse plaan tühjaks jääb", iso(*periood.kuni)));
    }
    return periood;
}
