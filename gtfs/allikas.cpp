#include "allikas.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agentuur.h"
#include "asendus.h"
#include "kanal.h"
#include "plaan.h"
#include "tabel.h"
#include "teenused.h"
#include "tekst.h"
#include "tomme.h"

namespace {

// A feed's members may inflate to at most this many times the zip and this
// much in all: a national feed's inflate to a tenth of the one, and a body
// that inflates past them is no feed but work thrown at the check.
constexpr uint64_t kKordi = 64;
constexpr uint64_t kEnimLahti = uint64_t{16} << 30;

std::string uueTee(const std::string& feed) {
    return feed + ".uus";
}

std::string kulgFail(const std::string& tee) {
    return tee + ".allikas";
}

bool tavalineFail(const std::string& tee) {
    struct stat st;
    return ::stat(tee.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file tee as it is now, as its validators name the file they are
// for: its size and time of change; empty when there is none.
std::string jalg(const std::string& tee) {
    struct stat st;
    if (::stat(tee.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// What the server said of the file tee, from the file beside it: nothing
// when there is none, when it was written for another file than tee is
// now, or when it cannot be read, which a warning says.
std::optional<Valideerijad> loeValideerijad(const std::string& tee, Teated& t) {
    const std::string kulg = kulgFail(tee);
    const int fd = ava(kulg.c_str());
    if (fd < 0) {
        if (errno != ENOENT) t.hoiatus(kulg + ": " + susteemiViga("ei saa lugeda", errno) + "; päring on tingimusteta");
        return std::nullopt;
    }
    Valideerijad v;
    std::string fail;
    errno = 0;
    const bool loetud = ridadeKaupa(fdLugeja(fd), [&](std::string_view rida) {
        const size_t tyhik = rida.find(' ');
        const std::string_view voti = rida.substr(0, tyhik);
        const std::string vaartus(tyhik == std::string_view::npos ? "" : trimmi(rida.substr(tyhik + 1)));
        if (voti == "URL") v.url = vaartus;
        if (voti == "Fail") fail = vaartus;
        if (voti == "ETag") v.etag = vaartus;
        if (voti == "Last-Modified") v.muudetud = vaartus;
        return true;
    });
    const int e = errno;
    sulge(fd);
    if (!loetud) {
        t.hoiatus(kulg + ": " + susteemiViga("ei saa lugeda", e) + "; päring on tingimusteta");
        return std::nullopt;
    }
    if (fail != jalg(tee)) return std::nullopt;
    return v;
}

// Keeps what the server said of the file tee beside it, as well as it can:
// a file that cannot be written is warned of, and the next request is then
// a plain one, as the validators left behind name another file.
void kirjutaValideerijad(const std::string& tee, const Valideerijad& v, Teated& t) {
    std::string s = "# bussiaeg-gtfs: mida server ütles failist " + tee + ", et küsida ainult uuemat\n";
    s += "URL " + v.url + "\n";
    s += "Fail " + jalg(tee) + "\n";
    if (!v.etag.empty()) s += "ETag " + v.etag + "\n";
    if (!v.muudetud.empty()) s += "Last-Modified " + v.muudetud + "\n";
    if (Tulemus<> k = kirjutaAsemele(kulgFail(tee), s, t); !k) {
        t.hoiatus(Teated::kirjeldus(k.viga()) + "; järgmine päring on tingimusteta");
    }
}

// Removes a file that is no longer needed, warning when it stays.
void eemalda(const std::string& tee, Teated& t) {
    if (::unlink(tee.c_str()) != 0 && errno != ENOENT) t.hoiatus(tee + ": " + susteemiViga("ei saa eemaldada", errno));
}

// Renames a file kept, with the file beside it that says what the server
// said of it; a failure as kirjutaAsemele's would be.
Tulemus<> nimeta(const std::string& mis, const std::string& kuhu, Teated& t) {
    if (::rename(mis.c_str(), kuhu.c_str()) != 0) return vigane(kuhu, susteemiViga("ei saa kirjutada", errno));
    if (::rename(kulgFail(mis).c_str(), kulgFail(kuhu).c_str()) != 0 && errno != ENOENT) {
        t.hoiatus(kulgFail(kuhu) + ": " + susteemiViga("ei saa kirjutada", errno) + "; järgmine päring on tingimusteta");
    }
    // The renames to the disk with their folder, as a file put in place is.
    const std::string kaust = kaustaNimi(kaustaOsa(kuhu));
    const int fd = ::open(kaust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        t.hoiatus(kaust + ": " + susteemiViga("kausta ei saa kettale kirjutada", errno) +
                  "; uus fail on kohal, kuid ei pruugi olla kettal");
    }
    if (fd >= 0) ::close(fd);
    return korras;
}

// The period of the feed at tee, read without warnings, and its today at
// nyyd; none when it cannot be read.
std::optional<Periood> periood(const std::string& tee, Hetk nyyd, Paev* tana = nullptr) {
    std::string vaikne;
    Teated t{tekstiKirjutaja(vaikne), {}};
    t.vait = true;
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(tee);
    if (!f) return std::nullopt;
    Tulemus<Andmed> a = andmed(**f, t, true);
    if (!a) return std::nullopt;
    const Paev d = ::tana(a->kell, nyyd);
    if (tana != nullptr) *tana = d;
    Tulemus<Teenused> teen = teenused(**f, t, d);
    if (!teen) return std::nullopt;
    return ::periood(*a, *teen);
}

// Whether the two files hold the same bytes.
bool samadFailid(const std::string& a, const std::string& b) {
    const int x = ava(a.c_str());
    const int y = ava(b.c_str());
    bool samad = x >= 0 && y >= 0;
    const Lugeja lx = fdLugeja(x);
    const Lugeja ly = fdLugeja(y);
    std::vector<char> px(std::size_t{1} << 16), py(px.size());
    // A whole block: a regular file gives what is asked, but at its end.
    const auto plokk = [](const Lugeja& l, std::vector<char>& p) {
        std::size_t n = 0;
        for (std::ptrdiff_t r; n < p.size() && (r = l(p.data() + n, p.size() - n)) > 0;) n += static_cast<std::size_t>(r);
        return n;
    };
    while (samad) {
        const std::size_t nx = plokk(lx, px), ny = plokk(ly, py);
        samad = nx == ny && std::memcmp(px.data(), py.data(), nx) == 0;
        if (nx == 0) break;
    }
    if (x >= 0) sulge(x);
    if (y >= 0) sulge(y);
    return samad;
}

// Why the body downloaded to tee, of baite bytes, is no feed to read, or
// nothing: what is wrong with it, or with which of its files.
std::optional<std::string> feediViga(const std::string& tee, uint64_t baite, const std::function<std::string()>& katkesta) {
    const auto pohjus = [&](const Viga& v) {
        std::string mis = v.mis.compare(0, tee.size(), tee) == 0 ? v.mis.substr(std::min(tee.size() + 1, v.mis.size()))
                                                                 : v.mis;
        return (mis.empty() ? "" : mis + ": ") + v.pohjus;
    };
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(tee);
    if (!f) return pohjus(f.viga());
    (*f)->katkesta = katkesta;
    const uint64_t enim = std::min(kEnimLahti, std::max<uint64_t>(baite, 1) * kKordi);
    if (Tulemus<> k = kontrolliLiikmed(**f, enim); !k) return pohjus(k.viga());
    // The files GTFS requires, each with the columns it must have.
    const struct {
        const char* fail;
        std::vector<VeeruNimi> veerud;
    } kNoutud[] = {
        {"agency.txt", {{"agency_timezone", true}}},
        {"stops.txt", {{"stop_id", true}}},
        {"routes.txt", {{"route_id", true}}},
        {"trips.txt", {{"route_id", true}, {"service_id", true}, {"trip_id", true}}},
        {"stop_times.txt", {{"trip_id", true}, {"stop_id", true}, {"stop_sequence", true}}},
    };
    for (const auto& n : kNoutud) {
        Tulemus<AvatudTabel> a = avaTabel(**f, n.fail, n.veerud);
        if (!a) return pohjus(a.viga());
        if (a->tabel != Tabel::olemas) {
            return std::string(n.fail) + ": " + (a->tabel == Tabel::puudub ? "fail puudub" : "fail on tühi");
        }
    }
    // Whether a row of the table nimi holds what onHea looks for: nothing
    // when one does, "" when none does or there is no such table, else why
    // it cannot be read. A feed with no service day or no time is hollow,
    // though its tables have their headers.
    const auto leidub = [&](const char* nimi, const std::vector<VeeruNimi>& veerud,
                            auto&& onHea) -> std::optional<std::string> {
        Tulemus<AvatudTabel> a = avaTabel(**f, nimi, veerud);
        if (!a) return pohjus(a.viga());
        if (a->tabel != Tabel::olemas) return "";
        Kirje k;
        for (;;) {
            switch (a->lugeja->jargmine(k)) {
                case CsvLugeja::Samm::kirje:
                    if (onHea(*a->lugeja, k)) return std::nullopt;
                    break;
                case CsvLugeja::Samm::vale:
                    break;
                case CsvLugeja::Samm::lopp:
                    return "";
                case CsvLugeja::Samm::viga:
                    return pohjus(csvVigaks(*a->lugeja, **f, a->fail));
            }
        }
    };
    const std::vector<VeeruNimi> nadal = {{"monday", true},   {"tuesday", true},    {"wednesday", true},
                                          {"thursday", true}, {"friday", true},     {"saturday", true},
                                          {"sunday", true},   {"start_date", true}, {"end_date", true}};
    std::optional<std::string> paev = leidub("calendar.txt", nadal, [](const CsvLugeja&, const Kirje& k) {
        const auto algus = kuupaev(k[7]);
        const auto lopp = kuupaev(k[8]);
        return algus && lopp && *algus <= *lopp &&
               std::any_of(k.v.begin(), k.v.begin() + 7, [](std::string_view p) { return p == "1"; });
    });
    if (paev && paev->empty()) {
        paev = leidub("calendar_dates.txt", {{"date", true}, {"exception_type", true}},
                      [](const CsvLugeja&, const Kirje& k) { return k[1] == "1" && kuupaev(k[0]).has_value(); });
    }
    if (paev) {
        return !paev->empty() ? *paev : "calendar.txt ja calendar_dates.txt ei anna ühelegi teenusele ühtki sõidupäeva";
    }
    const std::optional<std::string> aeg =
        leidub("stop_times.txt", {{"arrival_time", false}, {"departure_time", false}},
               [](const CsvLugeja& l, const Kirje& k) { return (l.on(0) && sekundid(k[0])) || (l.on(1) && sekundid(k[1])); });
    if (aeg) return !aeg->empty() ? *aeg : "stop_times.txt: ühelgi real ei ole aega";
    return std::nullopt;
}

// What a feed said while it was tried, to be said after all once it is the
// one that counts, or forgotten.
struct Puhver {
    std::string tekst;
    Teated t{tekstiKirjutaja(tekst), {}};

    void edasi(Teated& kuhu) {
        (void)kuhu.err(tekst);
        for (const auto& [fail, n] : t.hoiatusi) kuhu.hoiatusi[fail] += n;
    }
};

// The name a timetable gives the feed at tee: the file's, without its
// folders.
std::string failinimi(std::string tee) {
    while (tee.size() > 1 && tee.back() == '/') tee.pop_back();
    const size_t kaldkriips = tee.rfind('/');
    return kaldkriips == std::string::npos ? tee : tee.substr(kaldkriips + 1);
}

// The seconds the whole refresh may take.
long tahtaegSekundid() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_TAHTAEG");
    return s != nullptr && *s != '\0' ? std::max(1L, std::strtol(s, nullptr, 10)) : 30 * 60;
}

}  // namespace

std::vector<std::string> uuenduseFailid(const std::string& feed) {
    return {feed, kulgFail(feed), uueTee(feed), kulgFail(uueTee(feed))};
}

Tulemus<> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd, Teated& t,
                 const Koostaja& koosta) {
    // Here, not at every start: it sets up TLS, megabytes of it, and must
    // come before any thread, as it does here, before the feed is read.
    if (const CURLcode c = curl_global_init(CURL_GLOBAL_DEFAULT); c != CURLE_OK) {
        return vigane(feed, std::string("libcurl ei käivitu: ") + curl_easy_strerror(c));
    }
    const std::string nimi = naidatav(url);
    const std::string uus = uueTee(feed);
    const Tahtaeg tahtaeg = std::chrono::steady_clock::now() + std::chrono::seconds(tahtaegSekundid());
    const std::string omaNimi = failinimi(feed);
    const bool koopia = tavalineFail(feed);
    // A new feed kept from a night it did not answer, which is tried first.
    bool ootel = tavalineFail(uus);

    // What to ask with: the validators of the newest body kept, unless it
    // ends within a week of the date or cannot be read.
    const std::string uusim = ootel ? uus : feed;
    Paev tana = 0;
    const std::optional<Periood> kehtib = periood(uusim, nyyd, &tana);
    const Paev d = paev.value_or(tana);
    const std::optional<Valideerijad> v = loeValideerijad(uusim, t);
    const bool tingimustega = kehtib && (!kehtib->kuni || *kehtib->kuni - d >= 7) && v && v->url == nimi &&
                              (!v->etag.empty() || !v->muudetud.empty());

    std::optional<std::string> laadimisviga;  // why the download gave nothing to try
    std::optional<Viga> uueViga;              // why the new feed did not answer
    std::optional<Periood> uueKehtivus;
    const auto katkestatud = [&](const std::string& miks) {
        return vigane(feed, "feedi ei saa aadressilt " + nimi + ": " + miks);
    };
    for (int katse = 0;; ++katse) {
        bool muutmata = false;
        bool uusProovitud = false;
        {
            Tulemus<std::unique_ptr<Asendus>> a = Asendus::alusta(feed, t);
            Tomme l;
            if (!a) {
                laadimisviga = a.viga().pohjus;
            } else {
                l = laadi(url, tingimustega && katse == 0 ? &*v : nullptr, **a, tahtaeg);
                if (l.kuidas == Tomme::Kuidas::signaal) return katkestatud(l.miks);
                if (l.kuidas == Tomme::Kuidas::viga) laadimisviga = l.miks;
                muutmata = l.kuidas == Tomme::Kuidas::muutmata;
            }
            Valideerijad saadud = l.saadud;
            saadud.url = nimi;
            // The check, and the timetable from the body, end by a signal
            // or the deadline as the download does.
            const std::function<std::string()> katkesta = [&]() -> std::string {
                if ((*a)->katkestatud()) return "katkestatud";
                if (std::chrono::steady_clock::now() >= tahtaeg) return "uuendus ei jõudnud oma tähtajaks lõpule";
                return "";
            };
            std::optional<std::string> miks;
            if (l.kuidas == Tomme::Kuidas::keha) miks = feediViga((*a)->ajutine(), l.baite, katkesta);
            if (l.kuidas != Tomme::Kuidas::keha) {
                // Nothing new to try.
            } else if (miks) {
                if (const std::string k = katkesta(); k == "katkestatud") return katkestatud(k);
                laadimisviga = *miks;
            } else if (samadFailid((*a)->ajutine(), uusim)) {
                kirjutaValideerijad(uusim, saadud, t);
            } else {
                Tulemus<std::unique_ptr<Feed>> f = avaFeed((*a)->ajutine());
                Puhver p;
                Tulemus<> r = f ? Tulemus<>(korras) : Tulemus<>(f.viga());
                if (f) {
                    // Named as it is kept when it does not answer.
                    (*f)->tee = koopia ? uus : feed;
                    (*f)->nimi = omaNimi;
                    (*f)->katkesta = katkesta;
                    r = koosta(**f, p.t);
                    f->reset();
                }
                if (const std::string k = katkesta(); !k.empty()) {
                    if (k == "katkestatud") return katkestatud(k);
                    laadimisviga = k;
                } else if (r) {
                    // It answers: the copy it is now, whatever was kept
                    // before.
                    if (Tulemus<> q = (*a)->paigalda(); !q) {
                        t.hoiatus(feed + ": uus feed andis plaani, kuid ei saa koopiaks: " + q.viga().pohjus);
                    } else {
                        kirjutaValideerijad(feed, saadud, t);
                        if (ootel) {
                            eemalda(uus, t);
                            eemalda(kulgFail(uus), t);
                        }
                    }
                    p.edasi(t);
                    return korras;
                } else {
                    uueViga = r.viga();
                    uueKehtivus = periood((*a)->ajutine(), nyyd);
                    uusProovitud = true;
                    // Kept beside the copy, or as the copy when there is none.
                    const std::string kuhu = koopia ? uueTee((*a)->siht()) : (*a)->siht();
                    if (Tulemus<> q = (*a)->paigalda(kuhu); !q) {
                        t.hoiatus(Teated::kirjeldus(q.viga()) + "; uut feedi ei hoita alles");
                    } else {
                        kirjutaValideerijad(kuhu, saadud, t);
                        ootel = koopia;
                    }
                    if (!koopia) return *uueViga;
                }
            }
        }

        // The new feed of an earlier night, unless a newer took its place.
        if (ootel && !uusProovitud) {
            Tulemus<std::unique_ptr<Feed>> f = avaFeed(uus);
            Puhver p;
            Tulemus<> r = f ? Tulemus<>(korras) : Tulemus<>(f.viga());
            if (f) {
                (*f)->nimi = omaNimi;
                r = koosta(**f, p.t);
                f->reset();
            }
            if (r) {
                if (Tulemus<> q = nimeta(uus, feed, t); !q) {
                    t.hoiatus(feed + ": uus feed andis plaani, kuid ei saa koopiaks: " + q.viga().pohjus);
                }
                if (laadimisviga) t.hoiatus(feed + ": feedi ei saa aadressilt " + nimi + ": " + *laadimisviga);
                p.edasi(t);
                return korras;
            }
            uueViga = r.viga();
            uueKehtivus = periood(uus, nyyd);
        }

        // The copy.
        if (!koopia) {
            return vigane(feed, "feedi ei saa aadressilt " + nimi + ": " + laadimisviga.value_or("") + "; koopiat ei ole");
        }
        Tulemus<std::unique_ptr<Feed>> c = avaFeed(feed);
        Puhver p;
        const Tulemus<> r = c ? koosta(**c, p.t) : Tulemus<>(c.viga());
        // A copy that cannot be read behind a 304: fetched again, without
        // conditions, to heal it the first night the server is up.
        if (!r && r.viga().liik == Rike::vigane && muutmata && katse == 0 && c && !kontrolliLiikmed(**c)) {
            c->reset();
            continue;
        }
        const std::optional<Periood> koopiaKehtib = r ? periood(feed, nyyd) : std::nullopt;
        const std::string kehtibTekst = koopiaKehtib ? ", mis kehtib " + kuva(*koopiaKehtib) : "";
        // What the copy said as it was read, then what became of the refresh.
        p.edasi(t);
        if (laadimisviga) {
            t.hoiatus(feed + ": feedi ei saa aadressilt " + nimi + ": " + *laadimisviga +
                      (r && !uueViga ? "; plaan on tehtud olemasolevast koopiast" + kehtibTekst : ""));
        }
        if (uueViga) {
            t.hoiatus(uus + ": uus feed" + (uueKehtivus ? ", mis kehtib " + kuva(*uueKehtivus) + "," : "") +
                      " ei anna vastust (" + Teated::kirjeldus(*uueViga) +
                      "); see jääb alles ja seda proovitakse igal käivitusel esimesena" +
                      (r ? "; plaan on tehtud koopiast " + feed + kehtibTekst : ""));
            for (const std::string& rida : uueViga->lisa) t.rida(rida);
        }
        if (r) return korras;
        if (!uueViga) return r.viga();
        t.hoiatus(feed + ": ka koopiast ei saa plaani: " + Teated::kirjeldus(r.viga()));
        return *uueViga;
    }
}

Tulemus<> koostaFeedist(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd,
                        Teated& t, const Koostaja& koosta) {
    if (!url.empty()) return uuenda(feed, url, paev, nyyd, t, koosta);
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(feed);
    if (!f) return f.viga();
    return koosta(**f, t);
}
