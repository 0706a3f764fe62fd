// bussiaeg-gtfs: writes the program's timetable file for one stop and one
// date from an operator's published GTFS feed.
//
//     bussiaeg-gtfs FEED STOP [DATE] [--liin ROUTE]... [-o FILE] [--allikas URL]
//     bussiaeg-gtfs FEED [DATE] --nimekiri LIST | --koik FOLDER [--allikas URL] [--kokkuvote]
//     bussiaeg-gtfs FEED --peatused [STOP]
//     bussiaeg-gtfs -h | --help | --version
//
// Options may stand anywhere, a long one shortened while it is one: --li 11.
// Exit status 0 when the timetable is written, a day without buses too; 1
// when the feed has no answer (no such stop, several places, a date or a
// route it lacks); 2 when the feed, the command line or the output failed.
// With -o, any status but 0 leaves the old file as it was. Of many stops
// (mitu.h), each file that has no answer stays as it was, and the status is
// the worst of them. --peatused (loend.h) writes rows of a list for the
// stops STOP fits, 1 when it fits none.
#include <getopt.h>
#include <sys/stat.h>

#include <any>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aeg.h"
#include "allikas.h"
#include "asendus.h"
#include "feed.h"
#include "kanal.h"
#include "keel.h"
#include "loend.h"
#include "matkad.h"
#include "mitu.h"
#include "nimekiri.h"
#include "paevaplaan.h"
#include "peatused.h"
#include "teated.h"
#include "teed.h"
#include "tekst.h"
#include "valjund.h"

namespace {

// The usage, which follows each message of a wrong command line.
std::string kasutuseTekst() {
    return tolgi("kasutus: bussiaeg-gtfs FEED PEATUS [KUUPÄEV] [--liin LIIN]... [-o FAIL] [--allikas URL]\n"
                 "         bussiaeg-gtfs FEED [KUUPÄEV] --nimekiri NIMEKIRI | --koik KAUST [--allikas URL] [--kokkuvote]\n"
                 "         bussiaeg-gtfs FEED --peatused [PEATUS]\n");
}

// What --help says after the usage.
std::string abiTekst() {
    return tolgi("\n"
                 "Kirjutab GTFS-i andmetest (FEED: zip-fail või kaust) ühe peatuse ühe päeva sõiduplaani,\n"
                 "nagu bussiaeg seda loeb.\n"
                 "\n"
                 "PEATUS on stop_id, stop_code või nimi (terve, muidu selle osa); stop_id:X, stop_code:X ja\n"
                 "stop_name:X küsivad üht neist. KUUPÄEV on AAAA-KK-PP või AAAAKKPP, vaikimisi täna\n"
                 "peatuse ajavööndis.\n") +
           tolgi("\n"
                 "  -o, --valja FAIL  kirjuta plaan FAIL-i, mis jääb endiseks, kuni uus on valmis;\n"
                 "                    - või võtme puudumisel standardväljundisse\n"
                 "  --allikas URL     uuenda enne FEED-i (zip-faili) sellelt aadressilt, kui seal on uuem;\n"
                 "                    uus asendab selle, kui annab vastuse; muidu tehakse plaan\n"
                 "                    olemasolevast, hoiatusega\n"
                 "      --liin LIIN   ainult see liin (route_short_name või route_id, suurtähtedest\n"
                 "                    hoolimata; route_id:X ainult see route_id); mitu korda antuna mitu\n"
                 "      --nimekiri NIMEKIRI\n"
                 "                    iga NIMEKIRJA peatuse plaan oma faili: CSV (eraldaja , või ;)\n"
                 "                    veergudega peatus,fail,liinid[,märkus], fail nimekirja kausta suhtes\n"
                 "      --koik KAUST  iga peatuse plaan faili KAUST/<stop_id>.txt\n"
                 "      --kokkuvote   mitme peatuse korral ütle ka õnnestumisel, mitu faili kirjutati\n"
                 "      --peatused    peatused, millele PEATUS sobib (ilma selleta kõik), nimekirja\n"
                 "                    ridadena, millele jääb lisada fail\n"
                 "  -h, --help        see abi\n"
                 "      --version     programmi nimi ja versioon\n"
                 "Pikka võtit võib lühendada, kuni see on üheselt mõistetav: --li 11.\n") +
           tolgi("\n"
                 "Lõpetamise olek:\n"
                 "  0  plaan on kirjutatud, ka päeval, mil ükski buss ei välju\n"
                 "  1  andmetes ei ole vastust: sellist peatust, üht kohta, kuupäeva või liini\n"
                 "  2  andmed, käsurida või väljund ei sobi\n"
                 "Kui olek ei ole 0, jääb -o fail endiseks; nimekirja ja kausta faili, millele ei ole\n"
                 "vastust, samuti.\n");
}

int olek(Rike r) {
    return r == Rike::vastuseta ? 1 : 2;
}

enum : int { kLiin = 1000, kVersioon, kAllikas, kNimekiri, kKoik, kKokkuvote, kPeatused };
const option kVotmed[] = {
    {"liin", required_argument, nullptr, kLiin},         {"valja", required_argument, nullptr, 'o'},
    {"allikas", required_argument, nullptr, kAllikas},  {"nimekiri", required_argument, nullptr, kNimekiri},
    {"koik", required_argument, nullptr, kKoik},        {"kokkuvote", no_argument, nullptr, kKokkuvote},
    {"peatused", no_argument, nullptr, kPeatused},      {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersioon},       {nullptr, 0, nullptr, 0},
};

// Why getopt_long refused the argument a: an option it does not know, or a
// prefix of several.
std::string tundmatu(std::string_view a) {
    if (a.substr(0, 2) == "--") {
        const std::string_view nimi = a.substr(2, a.find('=') - 2);
        std::vector<std::string> sobivad;
        for (const option* o = kVotmed; o->name != nullptr; ++o) {
            if (std::string_view(o->name).substr(0, nimi.size()) == nimi) sobivad.push_back("--" + std::string(o->name));
        }
        if (sobivad.size() > 1) return jutus(a) + ": " + tolgi("mitmeti mõistetav võti ({1})", komaga(sobivad));
    }
    return jutus(a) + ": " + tolgi("tundmatu võti");
}

// --peatused: the rows of a list for the stops the query fits, of FEED
// QUERY in kohal, or for every stop of FEED alone, on standard output.
int loend(const std::vector<std::string>& kohal, Teated& t) {
    std::optional<std::string> paring;
    if (kohal.size() >= 2) paring = kohal[1];
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(kohal[0]);
    Tulemus<std::string> r = f ? peatusteLoend(**f, t, paring) : Tulemus<std::string>(f.viga());
    t.kokkuvote();
    if (!r) {
        t.viga(r.viga());
        return olek(r.viga().liik);
    }
    if (!fdKirjutaja(1)(*r)) {
        const std::string pohjus = susteemiPohjus(errno);
        t.viga(vigane(tolgi("standardväljund"), tolgi("ei saa kirjutada: {1}", pohjus)));
        return 2;
    }
    return 0;
}

// What the command line asks for, as getopt_long reads it.
struct Kasurida {
    Kysimus kysimus;  // the routes of --liin, and of one stop the stop
    std::string valja;
    bool valjaAntud = false;
    std::string allikas;  // the address the copy FEED is refreshed from
    std::optional<std::string> nimekiri, koik;  // --nimekiri LIST, --koik FOLDER
    bool kokkuvote = false, peatused = false;   // --kokkuvote, --peatused
    std::vector<std::string> kohal;             // the arguments that are no options

    bool mitu() const { return nimekiri || koik; }
};

// A wrong command line: why (when it says), then the usage; status 2.
int kasutus(Teated& t, const std::string& miks) {
    if (!miks.empty()) t.rida("bussiaeg-gtfs: " + miks);
    (void)t.err(kasutuseTekst());
    return 2;
}

// An option as messages name it, by what getopt_long says of it.
std::string votmeNimi(int c) {
    for (const option* o = kVotmed; o->name != nullptr; ++o) {
        if (o->val == c && c >= kLiin) return "--" + std::string(o->name);
    }
    return "-" + std::string(1, static_cast<char>(c));
}

// The option c with its value v taken into k: why it cannot be, or nothing.
std::optional<std::string> vali(int c, const char* v, Kasurida& k) {
    const auto tyhi = [c](const std::string& miks) { return jutus(votmeNimi(c)) + ": " + miks; };
    switch (c) {
        case 'o':
            if (*v == '\0') return tyhi(tolgi("failinimi on tühi"));
            k.valja = v;
            k.valjaAntud = true;
            break;
        case kLiin:
            if (const std::optional<std::string> miks = liiniViga(v)) return *v == '\0' ? tyhi(*miks) : *miks;
            k.kysimus.liinid.emplace_back(v);
            break;
        case kAllikas:
            if (*v == '\0') return tyhi(tolgi("aadress on tühi"));
            k.allikas = v;
            break;
        case kNimekiri:
        case kKoik:
            if (*v == '\0') return tyhi(c == kKoik ? tolgi("kaust on tühi") : tolgi("nimekiri on tühi"));
            (c == kKoik ? k.koik : k.nimekiri) = v;
            break;
        case kKokkuvote:
            k.kokkuvote = true;
            break;
        case kPeatused:
            k.peatused = true;
            break;
    }
    return std::nullopt;
}

// The options of argv into k, and the arguments left: the status to end
// with where the options alone end the run (--help, --version, a wrong
// one), or nothing.
std::optional<int> loeVotmed(int argc, char** argv, Kasurida& k, Teated& t) {
    opterr = 0;  // its messages are English; these are the importer's own
    for (int c; (c = getopt_long(argc, argv, ":ho:", kVotmed, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                return fdKirjutaja(1)(kasutuseTekst() + abiTekst()) ? 0 : 2;
            case kVersioon:
                return fdKirjutaja(1)("bussiaeg-gtfs " BUSSIAEG_VERSION "\n") ? 0 : 2;
            case ':':
                return kasutus(t, jutus(votmeNimi(optopt)) + ": " + tolgi("väärtus puudub"));
            case '?':
                return kasutus(t, tundmatu(optopt != 0 ? votmeNimi(optopt) : std::string(argv[optind - 1])));
            default:
                if (const std::optional<std::string> miks = vali(c, optarg, k)) return kasutus(t, *miks);
        }
    }
    k.kohal.assign(argv + optind, argv + argc);
    return std::nullopt;
}

// Of --peatused, what else the command line may not hold: a listing writes
// nothing but to standard output, of no date.
std::optional<std::string> loendiViga(const Kasurida& k) {
    const std::pair<bool, const char*> muud[] = {
        {k.nimekiri.has_value(), "--nimekiri"}, {k.koik.has_value(), "--koik"}, {k.valjaAntud, "-o"},
        {!k.kysimus.liinid.empty(), "--liin"},  {!k.allikas.empty(), "--allikas"}, {k.kokkuvote, "--kokkuvote"}};
    for (const auto& [antud, voti] : muud) {
        if (antud) return tolgi("--peatused ei käi koos võtmega {1}", voti);
    }
    if (k.kohal.empty()) return tolgi("FEED puudub");
    if (k.kohal.size() > 2) return jutus(k.kohal[2]) + ": " + tolgi("liigne argument");
    if (k.kohal.size() == 2) return paringuViga(k.kohal[1]);
    return std::nullopt;
}

// Of many stops, what the command line may not hold: each stop has its
// file, so no -o, and the routes of each its own.
std::optional<std::string> mitmeViga(const Kasurida& k) {
    const char* const voti = k.nimekiri ? "--nimekiri" : "--koik";
    if (k.nimekiri && k.koik) return tolgi("--nimekiri ja --koik ei käi koos");
    if (k.valjaAntud) return tolgi("-o ei käi koos võtmega {1}", voti);
    if (!k.kysimus.liinid.empty()) {
        return k.nimekiri ? tolgi("--liin ei käi koos võtmega --nimekiri: liinid on nimekirjas")
                          : tolgi("--liin ei käi koos võtmega {1}", voti);
    }
    if (k.kohal.empty()) return tolgi("FEED puudub");
    if (k.kohal.size() >= 2 && !kuupaev(k.kohal[1])) {
        return jutus(k.kohal[1]) + ": " + tolgi("ei ole kuupäev AAAA-KK-PP, ja peatus ei käi koos võtmega {1}", voti);
    }
    if (k.kohal.size() > 2) return jutus(k.kohal[2]) + ": " + tolgi("liigne argument");
    return std::nullopt;
}

// Of one stop, what the command line must hold: FEED and STOP, and at most
// a date after them.
std::optional<std::string> yheViga(const Kasurida& k) {
    if (k.kohal.size() < 2) return k.kohal.empty() ? tolgi("FEED ja PEATUS puuduvad") : tolgi("PEATUS puudub");
    if (k.kohal.size() > 3) return jutus(k.kohal[3]) + ": " + tolgi("liigne argument");
    return paringuViga(k.kohal[1]);
}

// Why the options and arguments of k do not go together, or nothing.
std::optional<std::string> koosViga(const Kasurida& k) {
    if (k.kokkuvote && !k.mitu()) return tolgi("--kokkuvote käib ainult koos võtmega --nimekiri või --koik");
    return k.mitu() ? mitmeViga(k) : yheViga(k);
}

// The date the command line gives after the stop (or FEED, of many) into
// p, if it gives one: false, with the message said, when it is no date.
bool loePaev(const Kasurida& k, Paring& p, Teated& t) {
    const std::size_t i = k.mitu() ? 1 : 2;
    if (k.kohal.size() != i + 1) return true;
    KuupaevaViga miks = KuupaevaViga::kuju;
    p.paev = kuupaev(k.kohal[i], &miks);
    if (p.paev) return true;
    t.viga(vigane(tolgi("kuupäev „{1}“", kuvatav(k.kohal[i])),
                  miks == KuupaevaViga::olematu ? tolgi("sellist päeva kalendris ei ole")
                                                : tolgi("ei ole kujul AAAA-KK-PP ega AAAAKKPP")));
    return false;
}

// Whether FEED can be what --allikas refreshes: a file, or none yet.
bool uuendatav(const std::string& feed) {
    struct stat st;
    return ::stat(feed.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// Of -o, the file is never the feed, nor a file the refresh keeps beside
// it: false, with the message said, when it is.
bool valjaOmaFailita(const Kasurida& k, Teated& t) {
    if (!k.valjaAntud) return true;
    const std::optional<std::string> oma = omadFailid(k.kohal[0]).kes(lahenda(k.valja));
    if (oma) t.viga(vigane(k.valja, omaFailiPohjus(*oma)));
    return !oma;
}

// Many stops: a list that cannot be a list writes nothing, before the feed
// is read.
int mitmeJooks(const Kasurida& k, const Paring& paring, Teated& t) {
    Mitu m;
    m.koik = k.koik;
    m.kokkuvote = k.kokkuvote;
    if (k.nimekiri) {
        Tulemus<std::vector<Loendis>> n = loeNimekiri(*k.nimekiri);
        if (!n) {
            t.viga(n.viga());
            return 2;
        }
        m.nimekiri = std::move(*n);
        m.nimekirjaTee = *k.nimekiri;
    }
    return teeMitu(k.kohal[0], k.allikas, m, paring, t);
}

// The plan of one stop the feed that counts made; with --allikas, that feed
// is the refresh's to choose.
Koostaja yheKoostaja(const Paring& paring, const Kysimus& kysimus) {
    return [&paring, &kysimus](const Feed& f, std::optional<Paev> paev, Teated& teated) -> Tulemus<Vastused> {
        Paring p = paring;
        p.paev = paev;
        Tulemus<Paevaplaan> plaan = ::koosta(f, p, teated);
        if (!plaan) return plaan.viga();
        for (const std::string& h : plaan->hoiatused) teated.hoiatus(h);
        Vastused v;
        v.vastatud = v.kysitud = 1;
        v.peatused.push_back(plaan->id);
        if (plaan->minutid.empty()) v.tyhjad.push_back({plaan->id, kysimus.liinid});
        v.tehtud = std::move(*plaan);
        return v;
    };
}

// The plan's text to -o's file, or to standard output.
Tulemus<> kirjutaPlaan(const Kasurida& k, const std::string& tekst, Teated& t) {
    if (k.valjaAntud) return kirjutaAsemele(k.valja, tekst, t);
    if (fdKirjutaja(1)(tekst)) return korras;
    const std::string pohjus = susteemiPohjus(errno);
    return vigane(tolgi("standardväljund"), tolgi("ei saa kirjutada: {1}", pohjus));
}

// One stop: its plan made and written.
int yheJooks(const Kasurida& k, const Paring& paring, Teated& t) {
    const Tulemus<Vastused> u =
        koostaFeedist(k.kohal[0], k.allikas, paring.paev, paring.nyyd, t, yheKoostaja(paring, k.kysimus));
    if (!u) {
        // What a run killed before left beside the file goes all the same.
        if (k.valjaAntud) koristaAsemelt(k.valja, t);
        t.viga(u.viga());
        t.kokkuvote();
        return olek(u.viga().liik);
    }
    const Tulemus<> kirjutatud = kirjutaPlaan(k, plaaniTekst(std::any_cast<const Paevaplaan&>(u->tehtud)), t);
    t.kokkuvote();
    if (!kirjutatud) {
        t.viga(kirjutatud.viga());
        return 2;
    }
    return 0;
}

int kasurealt(int argc, char** argv, Teated& t) {
    Kasurida k;
    if (const std::optional<int> valmis = loeVotmed(argc, argv, k, t)) return *valmis;
    if (k.peatused) {
        if (const std::optional<std::string> miks = loendiViga(k)) return kasutus(t, *miks);
        return loend(k.kohal, t);
    }
    if (const std::optional<std::string> miks = koosViga(k)) return kasutus(t, *miks);
    // "-o -" is standard output, as it is to any tool.
    if (k.valjaAntud && k.valja == "-") k.valjaAntud = false;
    Paring paring;
    if (!k.mitu()) {
        k.kysimus.peatus = k.kohal[1];
        paring.kysimused.push_back(k.kysimus);
    }
    if (!loePaev(k, paring, t)) return 2;
    paring.nyyd = hetkNyyd();
    if (!k.allikas.empty() && !uuendatav(k.kohal[0])) {
        return kasutus(t, jutus(k.kohal[0]) + ": " + tolgi("--allikas vajab FEED-iks zip-faili, mida uuendada"));
    }
    if (!valjaOmaFailita(k, t)) return 2;
    return k.mitu() ? mitmeJooks(k, paring, t) : yheJooks(k, paring, t);
}

}  // namespace

int main(int argc, char** argv) {
    seaKeel("bussiaeg-gtfs");
    // A reader gone from a pipe is a write that fails, with a message.
    suletudToruOnViga();
    Teated t{fdKirjutaja(2), {}};
    try {
        return kasurealt(argc, argv, t);
    } catch (const std::bad_alloc&) {
        t.viga(vigane("", tolgi("mälu ei jätku")));
    } catch (const std::exception& e) {
        t.viga(vigane("", e.what()));
    }
    return 2;
}
