#include "kogum.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kanal.h"
#include "keel.h"
#include "tekst.h"

Kogum::~Kogum() {
    for (const Fail& f : failid_) {
        if (f.ajutine.empty()) continue;
        if (!kaustad_.koristada()) break;
        if (Tulemus<int> fd = kaustad_.fd(f.kaust)) ::unlinkat(*fd, f.ajutine.c_str(), 0);
    }
}

Tulemus<> Kogum::lisa(std::size_t k, const std::string& nimi, const std::string& tee, std::string_view tekst) {
    Tulemus<int> fd = kaustad_.fd(k);
    if (!fd) return vigane(tee, fd.viga().pohjus);
    struct stat vana;
    bool on = ::fstatat(*fd, nimi.c_str(), &vana, AT_SYMLINK_NOFOLLOW) == 0;
    if (!on && errno != ENOENT) return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
    if (on && S_ISLNK(vana.st_mode)) {
        // A link: the file it leads to is written, in its own folder.
        const Tee siht = lahenda(kaustad_.tee(k) + nimi);
        if (siht.viga != 0) return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(siht.viga)));
        if (omaFail_) {
            if (const std::optional<std::string> oma = omaFail_(siht)) return vigane(tee, *oma);
        }
        Tulemus<std::size_t> k2 = kaustad_.ava(siht.kaust, false);
        if (!k2) return vigane(tee, Teated::kirjeldus(k2.viga()));
        Tulemus<int> fd2 = kaustad_.fd(*k2);
        if (!fd2) return vigane(tee, fd2.viga().pohjus);
        on = ::fstatat(*fd2, siht.nimi.c_str(), &vana, AT_SYMLINK_NOFOLLOW) == 0;
        if (on && S_ISLNK(vana.st_mode)) return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(ELOOP)));
        return kirjuta(*k2, siht.nimi, tee, tekst, on ? &vana : nullptr);
    }
    if (on && !S_ISREG(vana.st_mode)) return vigane(tee, tolgi("ei ole tavaline fail"));
    return kirjuta(k, nimi, tee, tekst, on ? &vana : nullptr);
}

// The file nimi of the folder k, of the mode and owner vana when it is
// there, to its temporary file.
Tulemus<> Kogum::kirjuta(std::size_t k, const std::string& nimi, const std::string& tee, std::string_view tekst,
                         const struct stat* vana) {
    if (nimi.empty()) return vigane(tee, tolgi("ei ole tavaline fail"));
    const auto lisatud = sihid_.emplace(std::to_string(k) + "/" + nimi, failid_.size());
    const auto koht = lisatud.first;
    if (!lisatud.second) return vigane(tee, tolgi("on sama fail mis {1}", failid_[koht->second].tee));
    const auto ebaonn = [&](int e) {
        sihid_.erase(koht);
        return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(e)));
    };
    Tulemus<int> kaust = kaustad_.fd(k);
    if (!kaust) return ebaonn(ENOENT);
    std::string ajutine;
    int fd = -1;
    for (int katse = 0; fd < 0 && katse < 100; ++katse) {
        ajutine = kaustad_.ajutine(k, nimi);
        fd = ::openat(*kaust, ajutine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) return ebaonn(errno);
    // The owner first: changing it may clear the set-id bits of the mode.
    // Where the owner may not be given, the group may still be.
    if (vana != nullptr && kaustad_.omanikTeisiti(k, *vana) && ::fchown(fd, vana->st_uid, vana->st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), vana->st_gid) != 0) {
        // Then the file is the writer's own, as a file it creates.
    }
    bool hea = (vana == nullptr || !kaustad_.moodTeisiti(k, *vana) || ::fchmod(fd, vana->st_mode & 07777) == 0) &&
               fdKirjutaja(fd)(tekst);
    int e = errno;
    if (::close(fd) != 0 && hea) {
        hea = false;
        e = errno;
    }
    if (!hea) {
        ::unlinkat(*kaust, ajutine.c_str(), 0);
        return ebaonn(e);
    }
    failid_.push_back({k, nimi, std::move(ajutine), tee});
    return korras;
}

Kogum::Paigutus Kogum::paigalda() {
    Paigutus p;
    if (failid_.empty() || kaustad_.katkestatud()) return p;
    // Their bytes to the disk, once for each file system: a flush of each
    // of thousands of files would cost more than the writing.
    std::map<dev_t, std::set<std::size_t>> seadmed;  // the folders of each
    for (const Fail& f : failid_) seadmed[kaustad_.seade(f.kaust)].insert(f.kaust);
    for (const auto& [_, kaustad] : seadmed) {
        const std::size_t k = *kaustad.begin();
        Tulemus<int> fd = kaustad_.fd(k);
        if (!fd || ::syncfs(*fd) != 0) {
            const int e = fd ? errno : EIO;
            p.vead.push_back(vigane(kaustaNimi(kaustad_.tee(k)),
                                    tolgiN("faile ei saa kettale kirjutada: {1}; fail jääb endiseks",
                                           "faile ei saa kettale kirjutada: {1}; kõik {2} faili jäävad endiseks",
                                           failid_.size(), susteemiPohjus(e), std::to_string(failid_.size()))));
            return p;
        }
    }
    if (kaustad_.katkestatud()) return p;
    std::vector<std::size_t> jarjekord(failid_.size());
    for (std::size_t i = 0; i < jarjekord.size(); ++i) jarjekord[i] = i;
    std::stable_sort(jarjekord.begin(), jarjekord.end(),
                     [&](std::size_t a, std::size_t b) { return failid_[a].kaust < failid_[b].kaust; });
    if (!nimeta(jarjekord, p)) return p;
    // The renames to the disk: a folder alone by its own flush, many of one
    // file system by one flush of it, cheaper than one of each.
    for (const auto& [_, kaustad] : seadmed) {
        const std::size_t k = *kaustad.begin();
        Tulemus<int> fd = kaustad_.fd(k);
        const bool yks = kaustad.size() == 1;
        if (!fd || (yks ? ::fsync(*fd) : ::syncfs(*fd)) != 0) {
            const int e = fd ? errno : EIO;
            kaustad_.teated().hoiatus(
                kaustaNimi(kaustad_.tee(k)) + ": " +
                (yks ? tolgi("kausta ei saa kettale kirjutada: {1}; uued failid on kohal, kuid ei pruugi olla kettal",
                             susteemiPohjus(e))
                     : tolgi("kaustu ei saa kettale kirjutada: {1}; uued failid on kohal, kuid ei pruugi olla kettal",
                             susteemiPohjus(e))));
        }
    }
    kaustad_.paigas();
    return p;
}

// The files renamed into place in the order jarjekord, a folder's
// together: false when a signal cut it short.
bool Kogum::nimeta(const std::vector<std::size_t>& jarjekord, Paigutus& p) {
    for (std::size_t i = 0; i < jarjekord.size();) {
        const std::size_t k = failid_[jarjekord[i]].kaust;
        std::size_t j = i;
        while (j < jarjekord.size() && failid_[jarjekord[j]].kaust == k) ++j;
        Tulemus<int> fd = kaustad_.fd(k);
        std::vector<int> vead(j - i, fd ? -1 : 0);  // of each: 0 renamed, errno, or -1 not tried
        const bool koik = !fd || nimetaKoos(*fd, jarjekord, i, vead);
        for (std::size_t x = i; x < j; ++x) {
            Fail& f = failid_[jarjekord[x]];
            const int e = vead[x - i];
            if (!fd) {
                p.vead.push_back(vigane(f.tee, fd.viga().pohjus));
            } else if (e > 0) {
                p.vead.push_back(vigane(f.tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(e))));
            } else if (e == 0) {
                f.ajutine.clear();
                ++p.paigas;
            }
        }
        if (!koik) return false;
        i = j;
    }
    return true;
}

// The files jarjekord[algus...] of the folder fd renamed into place, as
// many as vead holds, each one's outcome there: on a few threads, for a
// rename that replaces a file waits on the disk as the file's blocks are
// freed, and the disk takes several at once (four threads on two CPUs
// rename 9,000 files over theirs in a third of the time of one). False
// when a signal cut it short: those not tried stay -1.
bool Kogum::nimetaKoos(int fd, const std::vector<std::size_t>& jarjekord, std::size_t algus, std::vector<int>& vead) {
    constexpr std::size_t kNiite = 4, kYksiAlla = 64;  // threads, and the files too few to share
    std::atomic<std::size_t> jargmine{0};
    std::atomic<bool> katki{false};
    const auto nimeta = [&](bool siin) {
        for (std::size_t x, tehtud = 0; !katki && (x = jargmine++) < vead.size(); ++tehtud) {
            // This thread's, which takes the signals, heard as they come.
            if (siin && tehtud % 16 == 15 && kaustad_.katkestatud()) katki = true;
            if (katki) break;
            const Fail& f = failid_[jarjekord[algus + x]];
            vead[x] = ::renameat(fd, f.ajutine.c_str(), fd, f.nimi.c_str()) == 0 ? 0 : errno;
        }
    };
    std::vector<std::thread> niidid;
    for (std::size_t n = 1; vead.size() >= kYksiAlla && n < kNiite; ++n) {
        try {
            niidid.emplace_back([&] {
                sigset_t koik;
                sigfillset(&koik);
                pthread_sigmask(SIG_BLOCK, &koik, nullptr);
                nimeta(false);
            });
        } catch (const std::system_error&) {
            break;  // fewer threads, or this one alone
        }
    }
    nimeta(true);
    for (std::thread& t : niidid) t.join();
    return !katki;
}
