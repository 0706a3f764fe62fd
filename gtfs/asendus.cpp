#include "asendus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kanal.h"
#include "tekst.h"

namespace {

// The path a link names, however many links lead to it; the path itself for
// one that is no link, or does not exist yet.
Tulemus<std::string> lopuni(std::string tee) {
    for (int samm = 0; samm < 40; ++samm) {
        struct stat st;
        if (::lstat(tee.c_str(), &st) != 0) {
            if (errno == ENOENT) return tee;
            return vigane(tee, susteemiViga("ei saa kirjutada", errno));
        }
        if (!S_ISLNK(st.st_mode)) return tee;
        std::vector<char> siht(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(tee.c_str(), siht.data(), siht.size());
        if (n < 0 || static_cast<std::size_t>(n) >= siht.size()) return vigane(tee, susteemiViga("ei saa kirjutada", errno));
        const std::string s(siht.data(), static_cast<std::size_t>(n));
        tee = s.front() == '/' ? s : kaustaOsa(tee) + s;
    }
    return vigane(tee, susteemiViga("ei saa kirjutada", ELOOP));
}

// A temporary file is ".NAME.bussiaeg-gtfs-XXXXXX.uus", NAME cut short
// where the whole would pass the longest name a folder takes: a name no
// other program makes, and one the keeper would not.
constexpr std::string_view kKeskel = ".bussiaeg-gtfs-";
constexpr std::string_view kLopp = ".uus";
constexpr std::size_t kJuhuslik = 6;  // the X's of mkostemps

std::string ajutiseAlgus(const std::string& nimi) {
    const std::size_t ruum = NAME_MAX - 1 - kKeskel.size() - kJuhuslik - kLopp.size();
    return "." + nimi.substr(0, ruum) + std::string(kKeskel);
}

// The letters and digits of mkostemps' X's.
bool tahtnumbrid(std::string_view x) {
    return std::all_of(x.begin(), x.end(), tahtNumber);
}

// Whether n is the name of a temporary file of this program, to the file
// whose temporary names begin with algus.
bool ajutine(std::string_view n, const std::string& algus) {
    return n.size() == algus.size() + kJuhuslik + kLopp.size() && n.substr(0, algus.size()) == algus &&
           n.substr(n.size() - kLopp.size()) == kLopp && tahtnumbrid(n.substr(algus.size(), kJuhuslik));
}

// Removes the temporary file nimi of a run that ended by SIGKILL: one that
// is regular, of one link, and locked by no process.
void eemaldaJaanud(int kaust, const char* nimi) {
    const int fd = ::openat(kaust, nimi, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::unlinkat(kaust, nimi, 0);
    }
    ::close(fd);
}

// Removes the temporary files of runs to this file that ended by SIGKILL.
void koristaJargi(int kaust, const std::string& nimi) {
    const int k = ::dup(kaust);
    DIR* const d = k < 0 ? nullptr : ::fdopendir(k);
    if (d == nullptr) {
        if (k >= 0) ::close(k);
        return;
    }
    const std::string algus = ajutiseAlgus(nimi);
    while (const dirent* e = ::readdir(d)) {
        if (ajutine(e->d_name, algus)) eemaldaJaanud(kaust, e->d_name);
    }
    ::closedir(d);
}

// What a lock not taken risks, after why it was not.
constexpr std::string_view kLukuta = "; kaks samal ajal kirjutavat käivitust võivad teineteist segada";

// The signals that end a process and can be made to wait: all but those a
// fault of the process itself raises, which cannot.
sigset_t lopetavad() {
    sigset_t s;
    sigfillset(&s);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&s, sig);
    return s;
}

// Whether one of the signals oota, held back, has come.
bool tulnud(const sigset_t& oota) {
    sigset_t tulnud;
    if (::sigpending(&tulnud) != 0) return false;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&tulnud, sig) == 1 && sigismember(&oota, sig) == 1) return true;
    }
    return false;
}

// Gives the new file fd the owner and mode of the file it replaces, vana,
// or for a file that is new, those of a file the shell creates, not
// mkstemp's owner-only mode: the program may run as another user. False,
// with errno, where the mode cannot be given.
bool annaMood(int fd, const struct stat* vana) {
    if (vana == nullptr) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    // The owner first: changing it may clear the set-id bits of the mode.
    // Where the owner may not be given, the group may still be.
    if (::fchown(fd, vana->st_uid, vana->st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), vana->st_gid) != 0) {
        // Then the file is the writer's own, as a file it creates.
    }
    return ::fchmod(fd, vana->st_mode & 07777) == 0;
}

// How long a run waits for the lock of a folder, in seconds: a run holds
// it only while it cleans up and makes its temporary file, so what holds it
// longer is another program's, or a process that hangs.
long lukuOotus() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_LUKK");
    return s != nullptr && *s != '\0' ? std::max(0L, std::strtol(s, nullptr, 10)) : 30;
}

// The folder of the file tee (whose links are followed) opened, and locked:
// runs that write to it wait for each other while each cleans up and makes
// its temporary file, so that none sees another's as left behind. A folder
// that cannot be locked is warned of; the rest still holds. One whose lock
// is not given within lukuOotus() is a failure: the file stays as it was.
Tulemus<int> lukusta(const std::string& tee, const std::string& kaust, Teated& t) {
    const std::string nimi = kaustaNimi(kaust);
    int fd;
    do {
        fd = ::open(nimi.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return vigane(tee, susteemiViga("ei saa kirjutada kausta " + nimi, errno));
    const long ootus = lukuOotus();
    timespec algus{};
    ::clock_gettime(CLOCK_MONOTONIC, &algus);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            t.hoiatus(nimi + ": " + susteemiViga("kausta ei saa lukustada", errno) + std::string(kLukuta));
            return fd;
        }
        timespec nyyd{};
        ::clock_gettime(CLOCK_MONOTONIC, &nyyd);
        if (nyyd.tv_sec - algus.tv_sec >= ootus) {
            ::close(fd);
            return vigane(tee, "kausta " + nimi + " lukku hoiab teine protsess kauem kui " + std::to_string(ootus) +
                                   " sekundit; fail jääb endiseks");
        }
        const timespec vahe{0, 20 * 1000 * 1000};
        ::nanosleep(&vahe, nullptr);
    }
}

// Of a batch of files (Kogum), the folder's marker is
// ".bussiaeg-gtfs-IIIIII.kogum", which the batch keeps locked while it
// lasts, and each temporary file ".NAME.bussiaeg-gtfs-kogum-IIIIII-XXXXXX.uus":
// of another form than a single file's, so that a run cleaning up after one
// file never takes it for its leftover, and one whose batch's marker no
// process holds is left over.
constexpr std::string_view kKogum = ".kogum";
constexpr std::string_view kKogumiKeskel = ".bussiaeg-gtfs-kogum-";

std::string kogumiAlgus(const std::string& nimi, std::string_view id) {
    const std::size_t ruum = NAME_MAX - 1 - kKogumiKeskel.size() - id.size() - 1 - kJuhuslik - kLopp.size();
    return "." + nimi.substr(0, ruum) + std::string(kKogumiKeskel) + std::string(id) + "-";
}

// The batch id of n, the name of a batch's marker or of its temporary file,
// or nothing.
std::optional<std::string_view> kogumiId(std::string_view n) {
    const std::size_t eesliide = kKeskel.size() - 1;  // ".bussiaeg-gtfs"
    if (n.size() == 1 + eesliide + kJuhuslik + kKogum.size() && n.substr(0, kKeskel.size()) == kKeskel &&
        n.substr(n.size() - kKogum.size()) == kKogum) {
        const std::string_view id = n.substr(kKeskel.size(), kJuhuslik);
        if (tahtnumbrid(id)) return id;
    }
    const std::size_t saba = kJuhuslik + 1 + kJuhuslik + kLopp.size();  // "IIIIII-XXXXXX.uus"
    if (n.size() < 1 + kKogumiKeskel.size() + saba || n.front() != '.' || n.substr(n.size() - kLopp.size()) != kLopp) {
        return std::nullopt;
    }
    const std::string_view keskel = n.substr(n.size() - saba - kKogumiKeskel.size(), kKogumiKeskel.size());
    const std::string_view id = n.substr(n.size() - saba, kJuhuslik);
    const std::string_view x = n.substr(n.size() - kJuhuslik - kLopp.size(), kJuhuslik);
    if (keskel != kKogumiKeskel || n[n.size() - saba + kJuhuslik] != '-' || !tahtnumbrid(id) || !tahtnumbrid(x)) {
        return std::nullopt;
    }
    return id;
}

// Whether n is the name of a single file's temporary file, to whatever file.
bool yksikuAjutine(std::string_view n) {
    const std::size_t saba = kKeskel.size() + kJuhuslik + kLopp.size();
    return n.size() > 1 + saba && n.front() == '.' && n.substr(n.size() - kLopp.size()) == kLopp &&
           n.substr(n.size() - saba, kKeskel.size()) == kKeskel &&
           tahtnumbrid(n.substr(n.size() - kJuhuslik - kLopp.size(), kJuhuslik));
}

// Removes what runs that ended by SIGKILL left in the folder, of any file:
// the temporary files of single files that no process holds, and the
// markers and temporary files of batches whose marker no process holds;
// only regular files of one link.
void koristaKaust(int kaust) {
    const int k = ::dup(kaust);
    DIR* const d = k < 0 ? nullptr : ::fdopendir(k);
    if (d == nullptr) {
        if (k >= 0) ::close(k);
        return;
    }
    std::vector<std::string> nimed, yksikud;
    while (const dirent* e = ::readdir(d)) {
        if (kogumiId(e->d_name)) nimed.emplace_back(e->d_name);
        if (yksikuAjutine(e->d_name)) yksikud.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& n : yksikud) eemaldaJaanud(kaust, n.c_str());
    std::map<std::string, bool, std::less<>> elus;  // by batch id, whether its marker is held
    const auto hoitud = [&](std::string_view id) {
        const auto j = elus.find(id);
        if (j != elus.end()) return j->second;
        const std::string marker = std::string(kKeskel) + std::string(id) + std::string(kKogum);
        const int fd = ::openat(kaust, marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        const bool h = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        elus.emplace(std::string(id), h);
        return h;
    };
    // The temporary files first: a marker removed before them would not
    // tell what is left over the next time.
    std::stable_partition(nimed.begin(), nimed.end(), [](const std::string& n) { return n.back() != 'm'; });
    for (const std::string& n : nimed) {
        if (hoitud(*kogumiId(n))) continue;
        struct stat st;
        if (::fstatat(kaust, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            ::unlinkat(kaust, n.c_str(), 0);
        }
    }
}

}  // namespace

Tulemus<std::unique_ptr<Asendus>> Asendus::alusta(const std::string& tee, Teated& t) {
    Tulemus<std::string> siht = lopuni(tee);
    if (!siht) return siht.viga();
    struct stat vana;
    const bool on = ::stat(siht->c_str(), &vana) == 0;
    if (on && !S_ISREG(vana.st_mode)) return vigane(tee, "ei ole tavaline fail");
    std::unique_ptr<Asendus> a(new Asendus(t));
    a->tee_ = tee;
    a->siht_ = *siht;
    a->kaust_ = kaustaOsa(a->siht_);
    Tulemus<int> kaust = lukusta(tee, a->kaust_, t);
    if (!kaust) return kaust.viga();
    a->kaustFd_ = *kaust;
    const std::string nimi = a->siht_.substr(a->kaust_.size());
    koristaJargi(a->kaustFd_, nimi);

    a->oota_ = lopetavad();
    ::sigprocmask(SIG_BLOCK, &a->oota_, &a->enne_);
    a->blokis_ = true;
    a->ajutine_ = a->kaust_ + ajutiseAlgus(nimi) + std::string(kJuhuslik, 'X') + std::string(kLopp);
    a->fd_ = ::mkostemps(a->ajutine_.data(), static_cast<int>(kLopp.size()), O_CLOEXEC);
    if (a->fd_ < 0) {
        const int e = errno;
        a->ajutine_.clear();
        return vigane(tee, susteemiViga("ei saa kirjutada kausta " + kaustaNimi(a->kaust_), e));
    }
    // The lock tells a later run that this file is not left behind: taken
    // before the folder's is let go, held until the file has its place.
    // Then the folder is free again: a download or a check into this file
    // may take long, and no other run waits for it.
    if (::flock(a->fd_, LOCK_EX | LOCK_NB) != 0) {
        t.hoiatus(tee + ": " + susteemiViga("faili ei saa lukustada", errno) + std::string(kLukuta));
    }
    ::flock(a->kaustFd_, LOCK_UN);
    if (!annaMood(a->fd_, on ? &vana : nullptr)) return vigane(tee, susteemiViga("ei saa kirjutada", errno));
    return a;
}

bool Asendus::katkestatud() const {
    return tulnud(oota_);
}

Tulemus<> Asendus::paigalda() {
    return paigalda(siht_);
}

Tulemus<> Asendus::paigalda(const std::string& kuhu) {
    if (::fsync(fd_) != 0 || ::rename(ajutine_.c_str(), kuhu.c_str()) != 0) {
        return vigane(kuhu == siht_ ? tee_ : kuhu, susteemiViga("ei saa kirjutada", errno));
    }
    ajutine_.clear();
    // The new file is in place, and the run is done: a signal that comes
    // from now on waits until the process exits, and is then let go
    // unseen, so that the status is 0 whenever the new file is there. The
    // rename itself reaches the disk with its folder.
    paigas_ = true;
    if (::fsync(kaustFd_) != 0) {
        t_.hoiatus(kaustaNimi(kaust_) + ": " + susteemiViga("kausta ei saa kettale kirjutada", errno) +
                   "; uus fail on kohal, kuid ei pruugi olla kettal");
    }
    const timespec kohe{0, 0};
    while (::sigtimedwait(&oota_, nullptr, &kohe) > 0) {
    }
    return korras;
}

Asendus::~Asendus() {
    if (!ajutine_.empty()) ::unlink(ajutine_.c_str());
    if (fd_ >= 0) ::close(fd_);
    if (kaustFd_ >= 0) ::close(kaustFd_);  // and its lock with it
    // A signal that came before the file was in place ends the run now,
    // with nothing left behind.
    if (blokis_ && !paigas_) ::sigprocmask(SIG_SETMASK, &enne_, nullptr);
}

Tulemus<> kirjutaAsemele(const std::string& tee, std::string_view tekst, Teated& t) {
    Tulemus<std::unique_ptr<Asendus>> a = Asendus::alusta(tee, t);
    if (!a) return a.viga();
    if (!fdKirjutaja((*a)->fd())(tekst)) return vigane(tee, susteemiViga("ei saa kirjutada", errno));
    return (*a)->paigalda();
}

void koristaAsemelt(const std::string& tee, Teated& t) {
    Tulemus<std::string> siht = lopuni(tee);
    if (!siht) return;
    const std::string kaust = kaustaOsa(*siht);
    Tulemus<int> fd = lukusta(tee, kaust, t);
    if (!fd) return;
    koristaJargi(*fd, siht->substr(kaust.size()));
    ::close(*fd);
}

Kaustad::~Kaustad() {
    for (const auto& [tee, kaust] : avatud_) {
        if (kaust.marker >= 0) {
            ::unlinkat(kaust.fd, kaust.markeriNimi.c_str(), 0);
            ::close(kaust.marker);
        }
        ::close(kaust.fd);
    }
    if (blokis_ && !paigas_) ::sigprocmask(SIG_SETMASK, &enne_, nullptr);
}

Tulemus<int> Kaustad::ava(const std::string& kaust, const std::string& tee) {
    if (const auto j = avatud_.find(kaust); j != avatud_.end()) return j->second.fd;
    if (!blokis_) {
        oota_ = lopetavad();
        ::sigprocmask(SIG_BLOCK, &oota_, &enne_);
        blokis_ = true;
    }
    // The folder's lock for a moment: its leftovers cleaned up, and this
    // batch's marker made and held.
    Tulemus<int> fd = lukusta(tee, kaust, t_);
    if (!fd) return fd.viga();
    Kaust k{*fd, -1, "", ""};
    koristaKaust(k.fd);
    std::string marker = kaust + std::string(kKeskel) + std::string(kJuhuslik, 'X') + std::string(kKogum);
    k.marker = ::mkostemps(marker.data(), static_cast<int>(kKogum.size()), O_CLOEXEC);
    const int e = errno;
    if (k.marker >= 0 && ::flock(k.marker, LOCK_EX | LOCK_NB) != 0) {
        t_.hoiatus(kaustaNimi(kaust) + ": " + susteemiViga("kausta ei saa lukustada", errno) + std::string(kLukuta));
    }
    ::flock(k.fd, LOCK_UN);
    if (k.marker < 0) {
        ::close(k.fd);
        return vigane(tee, susteemiViga("ei saa kirjutada kausta " + kaustaNimi(kaust), e));
    }
    k.markeriNimi = marker.substr(kaust.size());
    k.id = k.markeriNimi.substr(kKeskel.size(), kJuhuslik);
    avatud_.emplace(kaust, k);
    return k.fd;
}

bool Kaustad::katkestatud() const {
    return blokis_ && tulnud(oota_);
}

Kogum::~Kogum() {
    for (const Fail& f : failid_) {
        if (!f.ajutine.empty()) ::unlink(f.ajutine.c_str());
    }
}

Tulemus<> Kogum::lisa(const std::string& tee, std::string_view tekst) {
    Tulemus<std::string> siht = lopuni(tee);
    if (!siht) return siht.viga();
    struct stat vana;
    const bool on = ::stat(siht->c_str(), &vana) == 0;
    if (on && !S_ISREG(vana.st_mode)) return vigane(tee, "ei ole tavaline fail");
    const std::string kaust = kaustaOsa(*siht);
    Tulemus<int> k = kaustad_.ava(kaust, tee);
    if (!k) return k.viga();
    const std::string nimi = siht->substr(kaust.size());
    std::string ajutine = kaust + kogumiAlgus(nimi, kaustad_.id(kaust)) + std::string(kJuhuslik, 'X') + std::string(kLopp);
    const int fd = ::mkostemps(ajutine.data(), static_cast<int>(kLopp.size()), O_CLOEXEC);
    if (fd < 0) return vigane(tee, susteemiViga("ei saa kirjutada kausta " + kaustaNimi(kaust), errno));
    bool hea = fdKirjutaja(fd)(tekst) && annaMood(fd, on ? &vana : nullptr);
    int e = errno;
    if (::close(fd) != 0 && hea) {
        hea = false;
        e = errno;
    }
    if (!hea) {
        ::unlink(ajutine.c_str());
        return vigane(tee, susteemiViga("ei saa kirjutada", e));
    }
    failid_.push_back({tee, *siht, ajutine, *k});
    return korras;
}

std::vector<Viga> Kogum::paigalda() {
    std::vector<Viga> vead;
    // Their bytes to the disk, once for each file system: a flush of each
    // of thousands of files would cost more than the writing.
    std::map<dev_t, int> ketastel;
    for (const auto& [tee, kaust] : kaustad_.avatud()) {
        struct stat st;
        if (::fstat(kaust.fd, &st) == 0) ketastel.emplace(st.st_dev, kaust.fd);
    }
    for (const auto& [_, fd] : ketastel) {
        if (::syncfs(fd) != 0) {
            const int e = errno;
            for (Fail& f : failid_) vead.push_back(vigane(f.tee, susteemiViga("ei saa kirjutada", e)));
            return vead;
        }
    }
    std::map<int, std::string> kaustad;  // the folders renamed into, to flush
    for (Fail& f : failid_) {
        if (::rename(f.ajutine.c_str(), f.siht.c_str()) != 0) {
            vead.push_back(vigane(f.tee, susteemiViga("ei saa kirjutada", errno)));
            continue;
        }
        f.ajutine.clear();
        kaustad_.paigas();
        kaustad.emplace(f.kaust, kaustaOsa(f.siht));
    }
    for (const auto& [fd, kaust] : kaustad) {
        if (::fsync(fd) != 0) {
            t_.hoiatus(kaustaNimi(kaust) + ": " + susteemiViga("kausta ei saa kettale kirjutada", errno) +
                       "; uued failid on kohal, kuid ei pruugi olla kettal");
        }
    }
    return vead;
}