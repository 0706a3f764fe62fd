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

int kasurealt(int argc, char** argv, Teated& t) {
    Paring paring;
    Kysimus kysimus;
    std::string valja;
    bool valjaAntud = false;
    std::string allikas;  // the address the copy FEED is refreshed from
    std::optional<std::string> nimekiri, koik;  // --nimekiri LIST, --koik FOLDER
    bool kokkuvote = false, peatused = false;   // --kokkuvote, --peatused
    const auto kasutus = [&](const std::string& miks) {
        if (!miks.empty()) t.rida("bussiaeg-gtfs: " + miks);
        (void)t.err(kasutuseTekst());
        return 2;
    };
    opterr = 0;  // its messages are English; these are the importer's own
    // An option as messages name it, by what getopt_long says of it.
    const auto nimi = [](int c) {
        for (const option* o = kVotmed; o->name != nullptr; ++o) {
            if (o->val == c && c >= kLiin) return "--" + std::string(o->name);
        }
        return "-" + std::string(1, static_cast<char>(c));
    };
    for (int c; (c = getopt_long(argc, argv, ":ho:", kVotmed, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                return fdKirjutaja(1)(kasutuseTekst() + abiTekst()) ? 0 : 2;
            case kVersioon:
                return fdKirjutaja(1)("bussiaeg-gtfs " BUSSIAEG_VERSION "\n") ? 0 : 2;
            case 'o':
                if (*optarg == '\0') return kasutus(jutus(nimi(c)) + ": " + tolgi("failinimi on tühi"));
                valja = optarg;
                valjaAntud = true;
                break;
            case kLiin:
                if (const std::optional<std::string> miks = liiniViga(optarg)) {
                    return kasutus(*optarg == '\0' ? jutus(nimi(c)) + ": " + *miks : *miks);
                }
                kysimus.liinid.emplace_back(optarg);
                break;
            case kAllikas:
                if (*optarg == '\0') return kasutus(jutus(nimi(c)) + ": " + tolgi("aadress on tühi"));
                allikas = optarg;
                break;
            case kNimekiri:
            case kKoik:
                if (*optarg == '\0') {
                    return kasutus(jutus(nimi(c)) + ": " + (c == kKoik ? tolgi("kaust on tühi") : tolgi("nimekiri on tühi")));
                }
                (c == kKoik ? koik : nimekiri) = optarg;
                break;
            case kKokkuvote:
                kokkuvote = true;
                break;
            case kPeatused:
                peatused = true;
                break;
            case ':':
                return kasutus(jutus(nimi(optopt)) + ": " + tolgi("väärtus puudub"));
            default:
                return kasutus(tundmatu(optopt != 0 ? nimi(optopt) : std::string(argv[optind - 1])));
        }
    }
    const std::vector<std::string> kohal(argv + optind, argv + argc);  // the arguments that are no options
    if (peatused) {
        // A listing: nothing written but to standard output, of no date.
        const std::pair<bool, const char*> muud[] = {
            {nimekiri.has_value(), "--nimekiri"}, {koik.has_value(), "--koik"}, {valjaAntud, "-o"},
            {!kysimus.liinid.empty(), "--liin"},  {!allikas.empty(), "--allikas"}, {kokkuvote, "--kokkuvote"}};
        for (const auto& [antud, voti] : muud) {
            if (antud) return kasutus(tolgi("--peatused ei käi koos võtmega {1}", voti));
        }
        if (kohal.empty()) return kasutus(tolgi("FEED puudub"));
        if (kohal.size() > 2) return kasutus(jutus(kohal[2]) + ": " + tolgi("liigne argument"));
        if (kohal.size() == 2) {
            if (const std::optional<std::string> miks = paringuViga(kohal[1])) return kasutus(*miks);
        }
        return loend(kohal, t);
    }
    if (kokkuvote && !nimekiri && !koik) {
        return kasutus(tolgi("--kokkuvote käib ainult koos võtmega --nimekiri või --koik"));
    }
    if (nimekiri || koik) {
        // Many stops: each with its file, so no -o, and the routes of each
        // its own.
        const char* const voti = nimekiri ? "--nimekiri" : "--koik";
        if (nimekiri && koik) return kasutus(tolgi("--nimekiri ja --koik ei käi koos"));
        if (valjaAntud) return kasutus(tolgi("-o ei käi koos võtmega {1}", voti));
        if (!kysimus.liinid.empty()) {
            return kasutus(nimekiri ? tolgi("--liin ei käi koos võtmega --nimekiri: liinid on nimekirjas")
                                    : tolgi("--liin ei käi koos võtmega {1}", voti));
        }
        if (kohal.empty()) return kasutus(tolgi("FEED puudub"));
        if (kohal.size() >= 2 && !kuupaev(kohal[1])) {
            return kasutus(jutus(kohal[1]) + ": " +
                           tolgi("ei ole kuupäev AAAA-KK-PP, ja peatus ei käi koos võtmega {1}", voti));
        }
        if (kohal.size() > 2) return kasutus(jutus(kohal[2]) + ": " + tolgi("liigne argument"));
    }
    // "-o -" is standard output, as it is to any tool.
    if (valjaAntud && valja == "-") valjaAntud = false;
    if (!nimekiri && !koik && kohal.size() < 2) {
        return kasutus(kohal.empty() ? tolgi("FEED ja PEATUS puuduvad") : tolgi("PEATUS puudub"));
    }
    const bool mitu = nimekiri || koik;
    if (!mitu) {
        if (kohal.size() > 3) return kasutus(jutus(kohal[3]) + ": " + tolgi("liigne argument"));
        if (const std::optional<std::string> miks = paringuViga(kohal[1])) return kasutus(*miks);
        kysimus.peatus = kohal[1];
        paring.kysimused.push_back(kysimus);
    }
    if (const std::size_t k = mitu ? 1 : 2; kohal.size() == k + 1) {
        KuupaevaViga miks = KuupaevaViga::kuju;
        paring.paev = kuupaev(kohal[k], &miks);
        if (!paring.paev) {
            t.viga(vigane(tolgi("kuupäev „{1}“", kuvatav(kohal[k])),
                          miks == KuupaevaViga::olematu ? tolgi("sellist päeva kalendris ei ole")
                                                        : tolgi("ei ole kujul AAAA-KK-PP ega AAAAKKPP")));
            return 2;
        }
    }
    paring.nyyd = hetkNyyd();
    if (!allikas.empty()) {
        struct stat st;
        if (::stat(kohal[0].c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return kasutus(jutus(kohal[0]) + ": " + tolgi("--allikas vajab FEED-iks zip-faili, mida uuendada"));
        }
    }
    if (valjaAntud) {
        // Never the feed, nor a file the refresh keeps beside it.
        if (const std::optional<std::string> oma = omadFailid(kohal[0]).kes(lahenda(valja))) {
            t.viga(vigane(valja, omaFailiPohjus(*oma)));
            return 2;
        }
    }
    if (mitu) {
        // A list that cannot be a list writes nothing, before the feed is
        // read.
        Mitu m;
        m.koik = koik;
        m.kokkuvote = kokkuvote;
        if (nimekiri) {
            Tulemus<std::vector<Loendis>> n = loeNimekiri(*nimekiri);
            if (!n) {
                t.viga(n.viga());
                return 2;
            }
            m.nimekiri = std::move(*n);
            m.nimekirjaTee = *nimekiri;
        }
        return teeMitu(kohal[0], allikas, m, paring, t);
    }

    // The plan the feed that counts made; with --allikas, that feed is the
    // refresh's to choose.
    const Koostaja koosta = [&](const Feed& f, std::optional<Paev> paev, Teated& teated) -> Tulemus<Vastused> {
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
    const auto ebaonn = [&](const Viga& v) {
        // What a run killed before left beside the file goes all the same.
        if (valjaAntud) koristaAsemelt(valja, t);
        t.viga(v);
        t.kokkuvote();
        return olek(v.liik);
    };
    const Tulemus<Vastused> u = koostaFeedist(kohal[0], allikas, paring.paev, paring.nyyd, t, koosta);
    if (!u) return ebaonn(u.viga());
    const std::string tekst = plaaniTekst(std::any_cast<const Paevaplaan&>(u->tehtud));
    Tulemus<> kirjutatud = korras;
    if (valjaAntud) {
        kirjutatud = kirjutaAsemele(valja, tekst, t);
    } else if (!fdKirjutaja(1)(tekst)) {
        const std::string pohjus = susteemiPohjus(errno);
        kirjutatud = vigane(tolgi("standardväljund"), tolgi("ei saa kirjutada: {1}", pohjus));
    }
    t.kokkuvote();
    if (!kirjutatud) {
        t.viga(kirjutatud.viga());
        return 2;
    }
    return 0;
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
