#include "teenused.h"

#include <algorithm>
#include <array>
#include <limits>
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
};

}  // namespace

Tulemus<Teenused> teenused(const Feed& f, Teated& t, Paev d) {
    Ikkunas ikkunas;
    // Most rows of a national calendar are of services far from the date,
    // looked for in kalendris only for a row of one twice.
    ikkunas.kalendris.teeSoel();
    Paev varaseim = std::numeric_limits<Paev>::max();
    Paev hiliseim = std::numeric_limits<Paev>::min();
    const char* varaseimKust = "";  // the file that gave each
    const char* hiliseimKust = "";
    const auto laienda = [&](Paev algus, Paev lopp, const char* kust) {
        if (algus < varaseim) varaseim = algus, varaseimKust = kust;
        if (lopp > hiliseim) hiliseim = lopp, hiliseimKust = kust;
    };
    const KalendriPaevad kalendriPaevad(d);
    const std::string kalendriFail = failiNimi(f, "calendar.txt");
    Vahele kalendrist(t, kalendriFail);
    Tulemus<Tabel> kal = loeTabel(f, "calendar.txt", kCalendar, kalendrist, [&](const Calendar& r, long rida) {
        Kalender c{};
        const auto algus = kuupaev(r.start_date);
        const auto lopp = kuupaev(r.end_date);
        bool hea = algus && lopp;
        for (int w = 0; w < 7; ++w) {
            const std::string_view lipp = r.*kNadal[w];
            hea = hea && (lipp == "0" || lipp == "1");
            if (lipp == "1") c.nadal = static_cast<uint8_t>(c.nadal | 1u << w);
        }
        if (!hea) {
            kalendrist.jata(rida, lause("vigane kuupäev või nädalapäev"));
            return true;
        }
        c.algus = *algus;
        c.lopp = *lopp;
        if (c.algus > c.lopp) {
            t.hoiatus(kalendriFail, rida, [&] {
                return tolgi("start_date {1} on hilisem kui end_date {2}: teenus „{3}“ ei sõida kunagi", iso(c.algus),
                             iso(c.lopp), kuvatav(r.service_id));
            });
            return true;
        }
        laienda(c.algus, c.lopp, "calendar.txt");
        // Of a service_id twice, the later row counts.
        const Paevad mask = kalendriPaevad(c);
        if (mask != 0) {
            const auto [i, uus] = ikkunas.kalendris.lisa(r.service_id);
            if (uus) ikkunas.kalender.push_back(0);
            ikkunas.kalender[i] = mask;
        } else if (const std::optional<uint32_t> i = ikkunas.kalendris.leia(r.service_id)) {
            ikkunas.kalender[*i] = 0;
        }
        return true;
    });
    if (!kal) return kal.viga();

    const std::string eranditeFail = failiNimi(f, "calendar_dates.txt");
    // Every service and date, to find one given twice: (service, date) and the line.
    Indeks teenusteNimed;
    std::vector<std::pair<uint64_t, long>> kuupaevad;
    Vahele eranditest(t, eranditeFail);
    Tulemus<Tabel> era = loeTabel(f, "calendar_dates.txt", kCalendarDates, eranditest, [&](const CalendarDate& r,
                                                                                       long rida) {
        const auto e = kuupaev(r.date);
        const std::string_view tyyp = r.exception_type;
        if (!e || (tyyp != "1" && tyyp != "2")) {
            eranditest.jata(rida, lause("vigane kuupäev või exception_type"));
            return true;
        }
        const uint32_t teenus = teenusteNimed.lisa(r.service_id).first;
        kuupaevad.emplace_back(uint64_t{teenus} << 32 | static_cast<uint32_t>(*e), rida);
        if (tyyp == "1") laienda(*e, *e, "calendar_dates.txt");
        // Only the days that can reach the date are kept: a national feed
        // has a great many.
        const int64_t i = int64_t{d} + 1 - *e;
        if (i >= 0 && i < kPaevi) {
            const auto [j, uus] = ikkunas.erandiga.lisa(r.service_id);
            if (uus) ikkunas.erandid.emplace_back().fill(Erand::pole);
            ikkunas.erandid[j][static_cast<size_t>(i)] = tyyp == "1" ? Erand::lisatud : Erand::eemaldatud;
        }
        return true;
    });
    if (!era) return era.viga();
    if (*kal != Tabel::olemas && *era != Tabel::olemas) {
        return vigane(kalendriFail, *kal == Tabel::tyhi ? tolgi("fail on tühi ja calendar_dates.txt puudub või on tühi")
                                                         : tolgi("fail puudub, calendar_dates.txt samuti"));
    }
    if (Tulemus<> k = kalendrist.kasutatav(); !k) return k.viga();
    if (Tulemus<> k = eranditest.kasutatav(); !k) return k.viga();
    // A feed whose services run on no day at all is none: a day without
    // buses made of it would stand in for a good timetable.
    if (varaseim > hiliseim) {
        return vigane(*kal == Tabel::olemas ? kalendriFail : eranditeFail,
                      tolgi("ükski teenus ei sõida ühelgi päeval: calendar.txt ja calendar_dates.txt ei anna ühtki "
                            "sõidupäeva"));
    }
    std::stable_sort(kuupaevad.begin(), kuupaevad.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < kuupaevad.size(); ++i) {
        if (kuupaevad[i].first != kuupaevad[i - 1].first) continue;
        const uint64_t v = kuupaevad[i].first;
        t.hoiatus(eranditeFail, kuupaevad[i].second, [&] {
            return tolgi("teenus „{1}“ ja kuupäev {2} on ka real {3}; loeb see, mis on failis hiljem",
                         kuvatav(teenusteNimed[static_cast<uint32_t>(v >> 32)]),
                         iso(static_cast<Paev>(static_cast<uint32_t>(v))), std::to_string(kuupaevad[i - 1].second));
        });
    }

    Teenused r;
    if (varaseim <= hiliseim) r.periood = {varaseim, hiliseim, varaseimKust, hiliseimKust};
    // A service's days: its calendar's, but where an exception says
    // otherwise.
    const auto lisa = [&](std::string_view teenus, Paevad kalendriJargi, const std::array<Erand, kPaevi>* erandid) {
        Paevad mask = 0;
        for (int i = 0; i < kPaevi; ++i) {
            const Erand erand = erandid == nullptr ? Erand::pole : (*erandid)[static_cast<size_t>(i)];
            if (erand == Erand::lisatud || (erand == Erand::pole && (kalendriJargi >> i & 1) != 0)) mask |= Paevad{1} << i;
        }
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
