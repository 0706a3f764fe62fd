#include "otsus.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

#include "feed.h"
#include "keel.h"
#include "keha.h"
#include "teenused.h"
#include "tekst.h"

namespace {

// Whether the day d lies in the period p.
bool sees(const std::optional<Periood>& p, Paev d) {
    return p && (!p->alates || d >= *p->alates) && (!p->kuni || d <= *p->kuni);
}

// ", mis kehtib P," for a feed whose period is known, or nothing: a clause
// within a sentence (keskel), or at its end.
std::string kehtib(const Hoitav& h, bool keskel = false) {
    if (!h.periood) return "";
    // TRANSLATORS: a clause that fills a place of a message about a feed,
    // right after the feed: the days it is valid.
    return keskel ? tolgi(", mis kehtib {1},", kuva(*h.periood)) : tolgi(", mis kehtib {1}", kuva(*h.periood));
}

// The feed that becomes the copy: on a run for today, the one whose answer
// counts, when it answered; a run for another date changes no copy.
std::optional<std::size_t> tanaseks(const Uuendus& u, std::optional<std::size_t> v) {
    if ((u.paev && *u.paev != u.tana) || !v || u.kes[*v].katse->r->vastatud == 0) return std::nullopt;
    if (!sees(u.kes[*v].h.periood, u.tana)) return std::nullopt;
    return v;
}

// A new copy's stops whose name or place is another than the copy's.
std::string teisedKohad(const Uuendus& u, std::optional<std::size_t> c) {
    if (!c || u.kes[*c].h.roll == Hoitav::Roll::koopia) return "";
    const auto vana = std::find_if(u.kes.begin(), u.kes.end(),
                                   [](const Taotleja& k) { return k.h.roll == Hoitav::Roll::koopia; });
    if (vana == u.kes.end()) return "";
    Tulemus<std::unique_ptr<Feed>> a = avaFeed(u.kes[*c].h.tee), b = avaFeed(vana->h.tee);
    if (!a || !b) return "";
    const std::vector<std::string> r = teisedPeatused(**a, **b, u.kes[*c].katse->r->peatused);
    if (r.empty()) return "";
    std::vector<std::string> nahtavad(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(r.size(), 3)));
    std::string s = komaga(nahtavad);
    if (r.size() > nahtavad.size()) s = tolgi("{1} ja veel {2}", s, std::to_string(r.size() - nahtavad.size()));
    return u.feed + ": " +
           tolgi("uues feedis on peatus teine kui koopias ({1}); uus feed on võetud: kontrolli, kas see on sama vedaja oma",
                 s);
}

// Where the day's answer came from, when a warning says what did not come
// in: "; plaan on tehtud ...".
std::string kust(const Uuendus& u, std::optional<std::size_t> v) {
    if (!v) return "";
    const Hoitav& h = u.kes[*v].h;
    // TRANSLATORS: a clause that ends a warning of the refresh: which feed
    // the timetable was made from all the same.
    if (h.roll == Hoitav::Roll::koopia) return tolgi("; plaan on tehtud olemasolevast koopiast{1}", kehtib(h));
    if (h.roll == Hoitav::Roll::hoitud && h.tee == u.alus) {
        return h.periood ? tolgi("; plaan on tehtud kõrvale hoitud feedist, mis on nüüd koopia ja kehtib {1}",
                                 kuva(*h.periood))
                         : tolgi("; plaan on tehtud kõrvale hoitud feedist, mis on nüüd koopia");
    }
    if (h.roll == Hoitav::Roll::hoitud) return tolgi("; plaan on tehtud kõrvale hoitud feedist {1}{2}", h.nimi, kehtib(h));
    return "";
}

// s with the body's temporary file named as it ends up: its files by
// their own names alone when it is not kept, which the message names by
// its address.
std::string nimetatud(const Uuendus& u, std::string s) {
    if (u.uusNimi == u.nimi) s = nimeks(std::move(s), u.uusTee + "/", "");
    return nimeks(std::move(s), u.uusTee, u.uusNimi);
}

Viga nimetatud(const Uuendus& u, Viga v) {
    v.mis = nimetatud(u, v.mis);
    v.pohjus = nimetatud(u, v.pohjus);
    for (std::string& l : v.lisa) l = nimetatud(u, l);
    return v;
}

// The failure of the try that told why c answers nothing: of its first
// day from today on, when that was tried apart.
const Viga& miks(const Taotleja& c) {
    return (c.proovitud && !c.proovitud->r ? c.proovitud : c.katse)->r.viga();
}

// A download that failed, or a body refused: once a day and reason while
// the day is answered.
void teataLaadimisest(Uuendus& u, std::optional<std::size_t> v, std::string& lisa) {
    if (!u.laadimisviga) return;
    if (v && u.kulg.vigaPaev == u.tana && u.kulg.viga == kuvatav(*u.laadimisviga)) {
        lisa.clear();
        return;
    }
    u.kulg.vigaPaev = u.tana;
    u.kulg.viga = kuvatav(*u.laadimisviga);
    // TRANSLATORS: {3} is empty, or a clause "; plaan on tehtud ...".
    u.t.hoiatus(u.feed + ": " + tolgi("feedi ei saa aadressilt {1}: {2}{3}", u.nimi, *u.laadimisviga, lisa));
    lisa.clear();
}

// The lines that name the questions the try of c had no answer for.
void puudu(Uuendus& u, const Taotleja& c) {
    for (const std::optional<Katse>* k : {&c.proovitud, &c.katse}) {
        if (*k && (*k)->r) {
            for (const std::string& l : (*k)->r->puudu) u.t.rida(nimetatud(u, l));
            return;
        }
    }
}

// What became of the body just downloaded, unless it is the copy now.
void teataUuest(Uuendus& u, const std::vector<Saatus>& s, std::string& lisa) {
    if (u.kes.empty() || u.kes[0].h.roll != Hoitav::Roll::uus) return;
    const Taotleja& c = u.kes[0];
    if (s[0] == Saatus::hoitud) {
        const Paev alates = std::max(u.tana, c.h.periood ? c.h.periood->alates.value_or(u.tana) : u.tana);
        u.t.hoiatus(c.h.nimi + ": " +
                    tolgi("uus feed{1} jääb kõrvale ja annab plaani alates {2}{3}", kehtib(c.h, true), iso(alates), lisa));
        puudu(u, c);
    } else if (s[0] == Saatus::aegunud) {
        u.t.hoiatus(c.h.periood ? tolgi("uus feed aadressilt {1} kehtib {2}, mis on möödas; seda ei hoita alles{3}",
                                        u.nimi, kuva(*c.h.periood), lisa)
                                : tolgi("uus feed aadressilt {1}, mis on möödas; seda ei hoita alles{2}", u.nimi, lisa));
    } else if (s[0] == Saatus::kaetud) {
        u.t.hoiatus(tolgi("uus feed aadressilt {1}{2} vastab {3} peatusele {4}-st, vähematele kui olemasolev feed; seda "
                          "ei hoita alles{5}",
                          u.nimi, kehtib(c.h, true), std::to_string(c.vastatud.value_or(0)), std::to_string(c.kysitud),
                          lisa));
        puudu(u, c);
    } else if (s[0] == Saatus::ei) {
        const Viga v = nimetatud(u, miks(c));
        u.t.hoiatus(tolgi("uus feed aadressilt {1}{2} ei anna vastust ({3}); seda ei hoita alles{4}", u.nimi,
                          kehtib(c.h, true), Teated::kirjeldus(v), lisa));
        for (const std::string& l : v.lisa) u.t.rida(l);
    } else {
        return;
    }
    lisa.clear();
}

// A feed kept aside that goes for another reason than its days.
void teataHoitutest(Uuendus& u, const std::vector<Saatus>& s) {
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        const Taotleja& c = u.kes[i];
        if (c.h.roll != Hoitav::Roll::hoitud) continue;
        if (s[i] == Saatus::ei) {
            u.t.hoiatus(c.h.nimi + ": " +
                        tolgi("kõrvale hoitud feed{1} ei anna vastust ({2}); see on eemaldatud", kehtib(c.h, true),
                              Teated::kirjeldus(miks(c))));
        } else if (s[i] == Saatus::rikutud) {
            u.t.hoiatus(c.h.nimi + ": " +
                        tolgi("kõrvale hoitud feed on rikutud ({1}); see on eemaldatud", Teated::kirjeldus(miks(c))));
        } else if (s[i] == Saatus::liigne) {
            u.t.hoiatus(c.h.nimi + ": " +
                        tolgi("kõrvale hoitud feed{1} on eemaldatud: uuemaid hoitakse juba {2}", kehtib(c.h, true),
                              std::to_string(kEnimHoitud)));
        }
    }
}

// Once a day, that what is on hand ends within a week.
void teataLopust(Uuendus& u, const std::vector<Saatus>& s) {
    const std::optional<Paev> kuni = kaetudKuni(kaalud(u), s, u.tana);
    if (!kuni || *kuni - u.tana >= 7 || u.kulg.lopp == u.tana) return;
    u.kulg.lopp = u.tana;
    u.t.hoiatus(u.feed + ": " +
                tolgi("andmed kehtivad kuni {1}, ja aadressil {2} ei ole avaldatud feedi, mis kehtiks kuupäeval {3}",
                      iso(*kuni), u.nimi, iso(*kuni + 1)));
}

// What the server said, kept for the newest body it gave: the new body's,
// wherever it is now, or "-" for one weighed and not kept; a body gone for
// its days as "-" too, and one gone damaged with nothing, to fetch again.
void uuendaKulge(Uuendus& u, const std::vector<Saatus>& s) {
    const bool uus = !u.kes.empty() && u.kes[0].h.roll == Hoitav::Roll::uus;
    if (u.tomme.kuidas == Tomme::Kuidas::keha && (uus || u.sama || u.terveKeha)) {
        u.kulg.v = u.tomme.saadud;
        u.kulg.v.url = u.nimi;
        const bool kaes = uus && (s[0] == Saatus::koopia || s[0] == Saatus::hoitud);
        u.kulg.fail = u.sama ? u.kes[*u.sama].h.jalg : kaes ? u.kes[0].h.jalg : "-";
    }
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        if (u.kes[i].h.jalg != u.kulg.fail || s[i] == Saatus::koopia || s[i] == Saatus::hoitud) continue;
        if (s[i] == Saatus::rikutud) u.kulg.v.etag.clear(), u.kulg.v.muudetud.clear();
        u.kulg.fail = "-";
    }
    if (u.lukus) kirjutaKulg(u.alus, u.kulg, u.t);
}

// The failure to report when no feed answered: the copy's; with no copy,
// that of the newest feed kept aside, or of the body just downloaded;
// none when the download's own failure is all there is to say.
std::optional<Viga> ebaonn(const Uuendus& u, const std::vector<Saatus>& s) {
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        if (s[i] == Saatus::koopia && u.kes[i].katse) return u.kes[i].katse->r.viga();
    }
    const auto ilmaKoopiata = [&](std::string pohjus, const Viga& v) {
        Viga r = v;
        r.mis = u.feed;
        r.rida = 0;
        r.pohjus = std::move(pohjus);
        return r;
    };
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        const Taotleja& c = u.kes[i];
        if (s[i] == Saatus::hoitud && (c.katse || c.proovitud)) {
            const Katse& k = c.katse && !c.katse->r ? *c.katse : c.proovitud ? *c.proovitud : *c.katse;
            if (!k.r) {
                const Viga v = nimetatud(u, k.r.viga());
                return ilmaKoopiata(tolgi("koopiat ei ole, ja kõrvale hoitud {1}{2} ei anna vastust: {3}", c.h.nimi,
                                          kehtib(c.h, true), Teated::kirjeldus(v)),
                                    v);
            }
        }
    }
    if (!u.kes.empty() && u.kes[0].h.roll == Hoitav::Roll::uus && s[0] == Saatus::ei) {
        const Viga v = nimetatud(u, miks(u.kes[0]));
        return ilmaKoopiata(tolgi("koopiat ei ole, ja feed aadressilt {1} ei anna vastust: {2}", u.nimi,
                                  Teated::kirjeldus(v)),
                            v);
    }
    return std::nullopt;
}

// Each candidate's Hoitav, to be put in place.
std::vector<Hoitav> hoitavad(const Uuendus& u) {
    std::vector<Hoitav> r;
    for (const Taotleja& c : u.kes) r.push_back(c.h);
    return r;
}

}  // namespace

std::optional<std::size_t> voitja(const Uuendus& u) {
    std::optional<std::size_t> v;
    for (std::size_t i = 0; i < u.kes.size(); ++i) {
        const std::optional<Katse>& k = u.kes[i].katse;
        if (!k || !k->r) continue;
        if (!v || k->r->vastatud > u.kes[*v].katse->r->vastatud) v = i;
    }
    if (v && u.kes[*v].katse->r->vastatud == 0) {
        for (std::size_t i = 0; i < u.kes.size(); ++i) {
            const std::optional<Katse>& k = u.kes[i].katse;
            if (u.kes[i].h.roll == Hoitav::Roll::koopia && k && k->r) v = i;
        }
    }
    return v;
}

std::vector<Kaal> kaalud(const Uuendus& u) {
    std::size_t kysimusi = 1;  // the questions of the run, as the tries say
    for (const Taotleja& c : u.kes) kysimusi = std::max(kysimusi, c.kysitud);
    std::vector<Kaal> r;
    for (const Taotleja& c : u.kes) {
        Kaal k;
        // A period that cannot be read is of no day to come: it answers
        // none, nor covers any, and goes once a try says why.
        k.alates = c.h.periood ? c.h.periood->alates.value_or(INT32_MIN) : INT32_MAX;
        k.kuni = c.h.periood ? c.h.periood->kuni.value_or(INT32_MAX) : INT32_MAX;
        k.koopia = c.h.roll == Hoitav::Roll::koopia;
        k.uus = c.h.roll == Hoitav::Roll::uus;
        k.proov = c.proov;
        k.vastatud = c.vastatud;
        k.kysitud = kysimusi;
        // Of one question, a feed kept, or the copy, answered it when it came.
        if (!k.vastatud && c.proov == Proov::proovimata && !k.uus && kysimusi == 1) k.vastatud = 1;
        r.push_back(k);
    }
    return r;
}

Tulemus<Vastused> lopeta(Uuendus& u) {
    const std::optional<std::size_t> v = voitja(u);
    const std::optional<std::size_t> c = tanaseks(u, v);
    const std::vector<Saatus> s = otsusta(kaalud(u), u.tana, c);
    const std::string teised = u.lukus ? teisedKohad(u, c) : "";
    if (u.lukus) {
        std::vector<Hoitav> h = hoitavad(u);
        paiguta(u.alus, u.feed, h, s, u.asendus.get(), u.t);
        for (std::size_t i = 0; i < h.size(); ++i) u.kes[i].h = std::move(h[i]);
    }
    const bool uus = !u.kes.empty() && u.kes[0].h.roll == Hoitav::Roll::uus;
    if (uus) u.uusNimi = s[0] == Saatus::koopia || s[0] == Saatus::hoitud ? u.kes[0].h.nimi : u.nimi;
    if (v) u.kes[*v].katse->puhver->edasi(u.t, u.uusTee, u.uusNimi);
    const std::optional<Viga> e = v ? std::nullopt : ebaonn(u, s);
    std::string lisa = kust(u, v);
    if (v || e) teataLaadimisest(u, v, lisa);
    // Of a body that is the run's failure, the failure says it.
    if (v || !e || !uus || s[0] != Saatus::ei || std::any_of(s.begin(), s.end(), [](Saatus x) {
            return x == Saatus::koopia || x == Saatus::hoitud;
        })) {
        teataUuest(u, s, lisa);
    }
    teataHoitutest(u, s);
    if (!teised.empty()) u.t.hoiatus(teised);
    if (v) teataLopust(u, s);
    uuendaKulge(u, s);
    if (v) return std::move(*u.kes[*v].katse->r);
    if (e) return *e;
    return vigane(u.feed, tolgi("feedi ei saa aadressilt {1}: {2}; koopiat ei ole", u.nimi, u.laadimisviga.value_or("")));
}
