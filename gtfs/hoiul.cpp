#include "hoiul.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agentuur.h"
#include "feed.h"
#include "kanal.h"
#include "keel.h"
#include "kulg.h"
#include "lukk.h"
#include "teenused.h"
#include "tekst.h"

namespace {

// The number of the kept feed whose name in the folder is nimi, beside
// the copy named oma: 1 for "oma.uus", n for "oma.uus.n" (n from 2, no
// leading zero); 0 for another name.
int hoitudNumber(std::string_view nimi, std::string_view oma) {
    if (nimi.substr(0, oma.size()) != oma) return 0;
    const std::string_view saba = nimi.substr(oma.size());
    if (saba == ".uus") return 1;
    if (saba.substr(0, 5) != ".uus." || saba.size() < 6 || saba.size() > 9 || saba[5] == '0') return 0;
    int n = 0;
    for (const char c : saba.substr(5)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 2 ? n : 0;
}

// The feed at tee as found, a regular file, or nothing.
std::optional<Hoitav> leitud(const std::string& tee, const std::string& nimi, Hoitav::Roll roll) {
    struct stat st;
    if (::lstat(tee.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Hoitav h;
    h.roll = roll;
    h.tee = tee;
    h.nimi = nimi;
    h.jalg = jalg(tee);
    h.aeg = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return h;
}

// The kept feeds beside alus, by the numbers of their names.
std::vector<Hoitav> hoitud(const std::string& alus) {
    std::vector<Hoitav> r;
    const std::string kaust = kaustaOsa(alus);
    const std::string oma = alus.substr(kaust.size());
    DIR* const d = ::opendir(kaustaNimi(kaust).c_str());
    if (d == nullptr) return r;
    std::vector<std::pair<int, std::string>> nimed;
    while (const dirent* e = ::readdir(d)) {
        if (const int n = hoitudNumber(e->d_name, oma)) nimed.emplace_back(n, kaust + e->d_name);
    }
    ::closedir(d);
    std::sort(nimed.begin(), nimed.end());
    for (const auto& [n, tee] : nimed) {
        if (std::optional<Hoitav> h = leitud(tee, tee, Hoitav::Roll::hoitud)) r.push_back(std::move(*h));
    }
    return r;
}

// Removes the file tee, warning when it stays.
void eemalda(const std::string& tee, Teated& t) {
    if (::unlink(tee.c_str()) != 0 && errno != ENOENT) t.hoiatus(tee + ": " + tolgi("ei saa eemaldada: {1}", susteemiPohjus(errno)));
}

// Whether the days from a to b are each among the spans of v.
bool kaetud(std::vector<std::pair<Paev, Paev>> v, Paev a, Paev b) {
    std::sort(v.begin(), v.end());
    Paev kuni = a;  // the first day not yet known to be covered
    for (const auto& [x, y] : v) {
        if (x > kuni) break;
        if (y >= kuni) {
            if (y >= b) return true;
            kuni = y + 1;
        }
    }
    return a > b;
}

// The days from tana on of the feeds that answer each day of theirs before
// k[i]: newer ones that stay (s, as decided so far) and answer as many
// questions, or all when k[i]'s count is not known; older ones that may
// stay and answer more.
std::vector<std::pair<Paev, Paev>> paremad(const std::vector<Kaal>& k, const std::vector<Saatus>& s, std::size_t i,
                                            Paev tana) {
    std::vector<std::pair<Paev, Paev>> r;
    const std::optional<std::size_t> oma = k[i].vastatud;
    for (std::size_t j = 0; j < k.size(); ++j) {
        const Kaal& x = k[j];
        if (j == i || !x.vastatud || x.kuni < tana) continue;
        const bool uuem = j < i && (s[j] == Saatus::koopia || s[j] == Saatus::hoitud) &&
                          (oma ? *x.vastatud >= *oma : *x.vastatud == x.kysitud);
        const bool vanem = j > i && oma && *x.vastatud > *oma && x.proov != Proov::ei && x.proov != Proov::rikutud;
        if (uuem || vanem) r.emplace_back(std::max(tana, x.alates), x.kuni);
    }
    return r;
}

// The lowest number of a kept feed's name beside alus that nothing has.
std::string vabaNimi(const std::string& alus) {
    for (int n = 1;; ++n) {
        const std::string tee = hoitudNimi(alus, n);
        struct stat st;
        if (::lstat(tee.c_str(), &st) != 0 && errno == ENOENT) return tee;
    }
}

// The folder of alus to the disk, with the renames made in it.
void kettale(const std::string& alus, Teated& t) {
    const std::string kaust = kaustaNimi(kaustaOsa(alus));
    const int fd = ::open(kaust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        t.hoiatus(kaust + ": " + tolgi("kausta ei saa kettale kirjutada: {1}; uus fail on kohal, kuid ei pruugi olla kettal",
                                       susteemiPohjus(errno)));
    }
    if (fd >= 0) ::close(fd);
}

// The copy replaced by kes[c], the copy before kept by a second name where
// it stays: true when kes[c] is in place.
bool uusKoopia(const std::string& alus, const std::string& feed, std::vector<Hoitav>& kes, const std::vector<Saatus>& s,
               std::size_t c, Asendus* a, Teated& t) {
    for (std::size_t i = 0; i < kes.size(); ++i) {
        if (kes[i].roll != Hoitav::Roll::koopia || s[i] != Saatus::hoitud) continue;
        const std::string kuhu = vabaNimi(alus);
        if (::link(alus.c_str(), kuhu.c_str()) != 0) {
            t.hoiatus(kuhu + ": " + tolgi("ei saa kirjutada: {1}; endist koopiat ei hoita alles", susteemiPohjus(errno)));
        } else {
            kes[i].tee = kes[i].nimi = kuhu;
        }
    }
    Tulemus<> r = korras;
    if (kes[c].roll == Hoitav::Roll::uus) {
        r = a->paigalda();
    } else if (::rename(kes[c].tee.c_str(), alus.c_str()) != 0) {
        r = vigane(feed, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
    }
    if (!r) {
        t.hoiatus(feed + ": " + tolgi("uus feed andis plaani, kuid ei saa koopiaks: {1}", r.viga().pohjus));
        return false;
    }
    kes[c].tee = alus;
    kes[c].nimi = feed;
    return true;
}

}  // namespace

std::string hoitudNimi(const std::string& alus, int n) {
    return n == 1 ? alus + ".uus" : alus + ".uus." + std::to_string(n);
}

bool uuenduseNimi(std::string_view nimi, std::string_view oma) {
    if (hoitudNumber(nimi, oma) != 0) return true;
    if (nimi.substr(0, oma.size()) != oma) return false;
    const std::string_view saba = nimi.substr(oma.size());
    return saba == ".allikas" || saba == ".uus.allikas";
}

std::optional<Periood> periood(const std::string& tee, Hetk nyyd, Paev* tana) {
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

std::vector<Hoitav> kaes(const std::string& alus, const std::string& feed, Hetk nyyd, bool koristab, Teated& t) {
    std::vector<Hoitav> l;  // the copy first: of two alike, it is the earlier
    if (std::optional<Hoitav> c = leitud(alus, feed, Hoitav::Roll::koopia)) l.push_back(std::move(*c));
    for (Hoitav& h : hoitud(alus)) l.push_back(std::move(h));
    // What an earlier version kept of a new feed's server: the server's
    // word is FEED.allikas's alone now.
    if (struct stat st; koristab && ::lstat(kulgFail(alus + ".uus").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        eemalda(kulgFail(alus + ".uus"), t);
    }
    // One feed by two names, as a run killed between a link and a rename
    // leaves it, is two alike, of which the later answers no day the
    // earlier does not: it goes as any feed whose days are answered.
    std::stable_sort(l.begin(), l.end(), [](const Hoitav& a, const Hoitav& b) { return a.aeg > b.aeg; });
    for (Hoitav& h : l) h.periood = periood(h.tee, nyyd);
    return l;
}

std::vector<Saatus> otsusta(const std::vector<Kaal>& k, Paev tana, std::optional<std::size_t> tanane) {
    std::optional<std::size_t> koopia = tanane;
    for (std::size_t i = 0; i < k.size() && !koopia; ++i) {
        if (k[i].koopia) koopia = i;
    }
    std::vector<Saatus> s(k.size());
    std::size_t hoitud = 0;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const Kaal& x = k[i];
        if (koopia == i) {
            s[i] = Saatus::koopia;
        } else if (x.kuni < tana) {
            s[i] = Saatus::aegunud;
        } else if (x.proov == Proov::rikutud) {
            s[i] = Saatus::rikutud;
        } else if (x.proov == Proov::ei || (x.uus && x.proov != Proov::vastas)) {
            s[i] = Saatus::ei;
        } else if (kaetud(paremad(k, s, i, tana), std::max(tana, x.alates), x.kuni)) {
            s[i] = Saatus::kaetud;
        } else if (hoitud == kEnimHoitud) {
            s[i] = Saatus::liigne;
        } else {
            s[i] = Saatus::hoitud;
            ++hoitud;
        }
    }
    return s;
}

std::optional<Paev> kaetudKuni(const std::vector<Kaal>& k, const std::vector<Saatus>& s, Paev tana) {
    Paev kuni = tana;  // the first day not known to be answered
    for (bool edasi = true; edasi;) {
        edasi = false;
        for (std::size_t i = 0; i < k.size(); ++i) {
            if ((s[i] == Saatus::koopia || s[i] == Saatus::hoitud) && k[i].alates <= kuni && k[i].kuni >= kuni) {
                if (k[i].kuni == INT32_MAX) return INT32_MAX;
                kuni = k[i].kuni + 1;
                edasi = true;
            }
        }
    }
    if (kuni == tana) return std::nullopt;
    return kuni - 1;
}

void paiguta(const std::string& alus, const std::string& feed, std::vector<Hoitav>& kes, const std::vector<Saatus>& s,
             Asendus* a, Teated& t) {
    bool muudetud = false;
    for (std::size_t i = 0; i < kes.size(); ++i) {
        if (kes[i].roll == Hoitav::Roll::hoitud && s[i] != Saatus::koopia && s[i] != Saatus::hoitud) {
            eemalda(kes[i].tee, t);
            muudetud = true;
        }
    }
    for (std::size_t c = 0; c < kes.size(); ++c) {
        if (s[c] == Saatus::koopia && kes[c].roll != Hoitav::Roll::koopia) {
            muudetud = uusKoopia(alus, feed, kes, s, c, a, t) || muudetud;
        }
    }
    for (std::size_t i = 0; i < kes.size(); ++i) {
        if (kes[i].roll != Hoitav::Roll::uus || s[i] != Saatus::hoitud) continue;
        const std::string kuhu = vabaNimi(alus);
        if (Tulemus<> r = a->paigalda(kuhu); !r) {
            t.hoiatus(tolgi("{1}; uut feedi ei hoita alles", Teated::kirjeldus(r.viga())));
        } else {
            kes[i].tee = kes[i].nimi = kuhu;
        }
    }
    if (muudetud) kettale(alus, t);
}

Lukk& Lukk::operator=(Lukk&& l) noexcept {
    std::swap(fd_, l.fd_);
    return *this;
}

Lukk::~Lukk() {
    if (fd_ >= 0) ::close(fd_);
}

Lukk::Kuidas Lukk::vota(const std::string& alus, std::chrono::steady_clock::time_point tahtaeg,
                        const std::function<bool()>& katkestatud, Teated& t) {
    const std::string tee = kulgFail(alus);
    for (;;) {
        if (fd_ >= 0) ::close(fd_);
        // Made when there is none: an empty file says nothing of a server.
        // One that cannot be made, or is no regular file, is warned of as
        // it is read, and holds no lock.
        fd_ = ::open(tee.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Kuidas::voetud;
        const long long lopp =
            monotoonne() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(tahtaeg - std::chrono::steady_clock::now()).count();
        const Ootus o = lukusta(fd_, lopp, 10LL * 1000 * 1000, katkestatud);
        if (o == Ootus::katkestatud) return Kuidas::katkestatud;
        if (o == Ootus::hoitud) return Kuidas::tahtaeg;
        if (o == Ootus::viga) {
            t.hoiatus(tee + ": " + tolgi("faili ei saa lukustada: {1}; kaks samal ajal uuendavat käivitust võivad "
                                         "teineteist segada",
                                         susteemiPohjus(errno)));
            return Kuidas::voetud;
        }
        // The file is replaced as it is written: a lock of one no longer
        // there holds nothing.
        struct stat nyyd {};
        if (::stat(tee.c_str(), &nyyd) == 0 && nyyd.st_dev == st.st_dev && nyyd.st_ino == st.st_ino) {
            return Kuidas::voetud;
        }
    }
}
