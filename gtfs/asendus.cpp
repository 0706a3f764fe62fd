#include "asendus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "kanal.h"
#include "keel.h"
#include "tekst.h"

namespace {

// The path a link names, however many links lead to it; the path itself for
// one that is no link, or does not exist yet.
Tulemus<std::string> lopuni(std::string tee) {
    for (int samm = 0; samm < 40; ++samm) {
        struct stat st;
        if (::lstat(tee.c_str(), &st) != 0) {
            if (errno == ENOENT) return tee;
            return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
        }
        if (!S_ISLNK(st.st_mode)) return tee;
        std::vector<char> siht(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(tee.c_str(), siht.data(), siht.size());
        if (n < 0 || static_cast<std::size_t>(n) >= siht.size()) {
            return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
        }
        const std::string s(siht.data(), static_cast<std::size_t>(n));
        tee = s.front() == '/' ? s : kaustaOsa(tee) + s;
    }
    return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(ELOOP)));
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

// The signals that end a process as it is set up, and can be made to wait
// (asendus.h): those whose default is to end it and that it does not
// ignore, but for those a fault of the process itself raises.
sigset_t lopetavad() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig = 1; sig < NSIG; ++sig) {
        switch (sig) {
            case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL:    // a fault's
            case SIGKILL: case SIGSTOP:                              // none can wait
            case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:  // they pass
            case SIGTSTP: case SIGTTIN: case SIGTTOU:                // they stop
                continue;
            default:
                break;
        }
        struct sigaction sa;
        // The C library's own signals give none.
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        if ((sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == SIG_IGN) continue;
        sigaddset(&s, sig);
    }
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

// How long a run waits for the lock of a folder, in seconds, a fraction
// too: a run holds it only while it cleans up and makes its temporary
// file, so what holds it longer is another program's, or a process that
// hangs.
double lukuOotus() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_LUKK");
    if (s == nullptr || *s == '\0') return 30;
    const double v = std::strtod(s, nullptr);
    return std::isfinite(v) && v > 0 ? std::min(v, 1e6) : 0;
}

// The seconds as a message says them: "30", "0.5".
std::string sekundeid(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", s);
    return b;
}

// The count of those seconds that chooses the form of the word: a fraction
// is counted as many.
unsigned long sekundeidN(double s) {
    return s == std::floor(s) ? static_cast<unsigned long>(s) : 2;
}

// Nanoseconds on the monotonic clock, which no one sets.
long long monotoonne() {
    timespec n{};
    ::clock_gettime(CLOCK_MONOTONIC, &n);
    return static_cast<long long>(n.tv_sec) * 1000000000LL + n.tv_nsec;
}

// Takes the lock of the folder fd, named nimi, waiting lukuOotus() at most,
// to a fraction of a second:
// runs that write to it wait for each other while each cleans up and makes
// its temporary file, so that none sees another's as left behind. A folder
// that cannot be locked is warned of; the rest still holds. Whether the
// lock was taken (or cannot be), or is not given: another process held it
// lukuOotus() seconds, or one of the signals oota (if any) came meanwhile.
enum class Ootus { voetud, hoitud, katkestatud };
Ootus ootaLukku(int fd, const std::string& nimi, Teated& t, const sigset_t* oota) {
    const double ootus = lukuOotus();
    const long long lopp = monotoonne() + static_cast<long long>(ootus * 1e9);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Ootus::voetud;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            t.hoiatus(nimi + ": " + tolgi("kausta ei saa lukustada: {1}; kaks samal ajal kirjutavat käivitust võivad "
                                          "teineteist segada",
                                          susteemiPohjus(errno)));
            return Ootus::voetud;
        }
        if (oota != nullptr && tulnud(*oota)) return Ootus::katkestatud;
        const long long jaanud = lopp - monotoonne();
        if (jaanud <= 0) return Ootus::hoitud;
        const timespec vahe{0, static_cast<long>(std::min(jaanud, 20LL * 1000 * 1000))};
        ::nanosleep(&vahe, nullptr);
    }
}

// A folder opened to write in, or -1 with errno.
int avaKirjutamiseks(const std::string& nimi) {
    int fd;
    do {
        fd = ::open(nimi.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder of the file tee (whose links are followed) opened, and locked
// as ootaLukku locks it. One whose lock is not given in time is a failure:
// the file stays as it was.
Tulemus<int> lukusta(const std::string& tee, const std::string& kaust, Teated& t) {
    const std::string nimi = kaustaNimi(kaust);
    const int fd = avaKirjutamiseks(nimi);
    if (fd < 0) return vigane(tee, tolgi("ei saa kirjutada kausta {1}: {2}", nimi, susteemiPohjus(errno)));
    if (ootaLukku(fd, nimi, t, nullptr) != Ootus::voetud) {
        ::close(fd);
        const double ootus = lukuOotus();
        return vigane(tee, tolgiN("kausta {1} lukku hoiab teine protsess kauem kui {2} sekundit; fail jääb endiseks",
                                  "kausta {1} lukku hoiab teine protsess kauem kui {2} sekundit; fail jääb endiseks",
                                  sekundeidN(ootus), nimi, sekundeid(ootus)));
    }
    return fd;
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

// Whether the marker nimi of a batch in the folder kaust is held by a run:
// one that cannot be opened but for not being there, or whose lock cannot
// be tested, is taken for held, so that nothing of a run is taken for left
// over by a run that cannot tell.
bool hoitud(int kaust, const std::string& nimi) {
    const int fd = ::openat(kaust, nimi.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno != ENOENT;
    const bool h = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return h;
}

// Removes what runs that ended by SIGKILL left in the folder, of any file:
// the temporary files of single files that no process holds, and the
// markers and temporary files of batches whose marker no process holds;
// only regular files, and of the temporary files only those of one link
// (a marker's other links are its batch's own). False when one of the
// signals oota (if any) came first.
bool koristaKaust(int kaust, const sigset_t* oota) {
    const int k = ::dup(kaust);
    DIR* const d = k < 0 ? nullptr : ::fdopendir(k);
    if (d == nullptr) {
        if (k >= 0) ::close(k);
        return true;
    }
    std::vector<std::string> nimed, yksikud;
    while (const dirent* e = ::readdir(d)) {
        if (kogumiId(e->d_name)) nimed.emplace_back(e->d_name);
        if (yksikuAjutine(e->d_name)) yksikud.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::size_t tehtud = 0;
    const auto jatka = [&]() { return oota == nullptr || ++tehtud % 64 != 0 || !tulnud(*oota); };
    for (const std::string& n : yksikud) {
        if (!jatka()) return false;
        eemaldaJaanud(kaust, n.c_str());
    }
    std::map<std::string, bool, std::less<>> elus;  // by batch id, whether its marker is held
    const auto elab = [&](std::string_view id) {
        const auto j = elus.find(id);
        if (j != elus.end()) return j->second;
        const bool h = hoitud(kaust, std::string(kKeskel) + std::string(id) + std::string(kKogum));
        elus.emplace(std::string(id), h);
        return h;
    };
    // The temporary files first: a marker removed before them would not
    // tell what is left over the next time.
    std::stable_partition(nimed.begin(), nimed.end(), [](const std::string& n) { return n.back() != 'm'; });
    for (const std::string& n : nimed) {
        if (!jatka()) return false;
        if (elab(*kogumiId(n))) continue;
        struct stat st;
        if (::fstatat(kaust, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_nlink == 1 || n.back() == 'm')) {
            ::unlinkat(kaust, n.c_str(), 0);
        }
    }
    return true;
}

}  // namespace

Tulemus<std::unique_ptr<Asendus>> Asendus::alusta(const std::string& tee, Teated& t) {
    Tulemus<std::string> siht = lopuni(tee);
    if (!siht) return siht.viga();
    struct stat vana;
    const bool on = ::stat(siht->c_str(), &vana) == 0;
    if (on && !S_ISREG(vana.st_mode)) return vigane(tee, tolgi("ei ole tavaline fail"));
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
        return vigane(tee, tolgi("ei saa kirjutada kausta {1}: {2}", kaustaNimi(a->kaust_), susteemiPohjus(e)));
    }
    // The lock tells a later run that this file is not left behind: taken
    // before the folder's is let go, held until the file has its place.
    // Then the folder is free again: a download or a check into this file
    // may take long, and no other run waits for it.
    if (::flock(a->fd_, LOCK_EX | LOCK_NB) != 0) {
        t.hoiatus(tee + ": " + tolgi("faili ei saa lukustada: {1}; kaks samal ajal kirjutavat käivitust võivad "
                                     "teineteist segada",
                                     susteemiPohjus(errno)));
    }
    ::flock(a->kaustFd_, LOCK_UN);
    if (!annaMood(a->fd_, on ? &vana : nullptr)) return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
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
        return vigane(kuhu == siht_ ? tee_ : kuhu, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
    }
    ajutine_.clear();
    // The new file is in place, and the run is done: a signal that comes
    // from now on waits until the process exits, and is then let go
    // unseen, so that the status is 0 whenever the new file is there. The
    // rename itself reaches the disk with its folder.
    paigas_ = true;
    if (::fsync(kaustFd_) != 0) {
        t_.hoiatus(kaustaNimi(kaust_) + ": " +
                   tolgi("kausta ei saa kettale kirjutada: {1}; uus fail on kohal, kuid ei pruugi olla kettal",
                         susteemiPohjus(errno)));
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
    if (!fdKirjutaja((*a)->fd())(tekst)) return vigane(tee, tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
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

Kaustad::Kaustad(Teated& t) : t_(t), kasutaja_(::geteuid()), grupp_(::getegid()) {
    // Read once for the run: it is no one's to change meanwhile.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mood_ = 0666 & ~mask;
}

Kaustad::~Kaustad() {
    for (const Kaust& k : kaustad_) {
        if (!k.marker.empty() && !koristada()) break;
        if (!k.marker.empty()) ::unlink((k.tee + k.marker).c_str());
    }
    for (const std::size_t k : avatud_) ::close(kaustad_[k].fd);
    for (const Marker& m : markerid_) ::close(m.fd);  // and its lock with it
    // A signal that came before every file was in place ends the run now.
    if (blokis_ && !paigas_) ::sigprocmask(SIG_SETMASK, &enne_, nullptr);
}

namespace {

// Makes the folder kaust where it is not there, and the folders above it:
// each as a shell's mkdir makes it, 0777 less the umask.
Tulemus<> teeKaust(const std::string& kaust) {
    for (std::size_t i = 1; i <= kaust.size(); ++i) {
        if (i < kaust.size() && kaust[i] != '/') continue;
        const std::string osa = kaust.substr(0, i);
        if (::mkdir(osa.c_str(), 0777) == 0) continue;
        const int e = errno;
        struct stat st;
        if (::stat(osa.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return vigane(kaustaNimi(kaust), tolgi("kausta ei saa teha: {1}", susteemiPohjus(e == EEXIST ? ENOTDIR : e)));
    }
    return korras;
}

// Whether the folder fd gives the files made in it a mode of its own.
bool vaikeAcl(int fd) {
    return ::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0;
}

// The marker's name of a batch of the id.
std::string markeriNimi(std::string_view id) {
    return std::string(kKeskel) + std::string(id) + std::string(kKogum);
}

// Six letters and digits of n, as the X's of mkostemps are.
std::string kuus(unsigned long long n) {
    static constexpr char kTahed[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string r(kJuhuslik, '0');
    for (std::size_t i = kJuhuslik; i-- > 0; n /= 62) r[i] = kTahed[n % 62];
    return r;
}

}  // namespace

Tulemus<std::size_t> Kaustad::ava(const std::string& kaust, bool teha) {
    if (const auto j = numbrid_.find(kaust); j != numbrid_.end()) {
        if (kaustad_[j->second].viga) return *kaustad_[j->second].viga;
        return j->second;
    }
    if (!blokis_) {
        oota_ = lopetavad();
        ::sigprocmask(SIG_BLOCK, &oota_, &enne_);
        blokis_ = true;
    }
    const std::size_t k = kaustad_.size();
    kaustad_.push_back({});
    kaustad_[k].tee = kaust;
    numbrid_.emplace(kaust, k);
    if (teha) {
        if (Tulemus<> r = teeKaust(kaust); !r) return *(kaustad_[k].viga = r.viga());
    }
    Tulemus<int> fd = avaKaust(k);
    if (!fd) return *(kaustad_[k].viga = fd.viga());
    // The folder's lock for a moment: its leftovers cleaned up, and this
    // batch's marker put there.
    const std::string nimi = kaustaNimi(kaust);
    Tulemus<> r = korras;
    if (const Ootus o = ootaLukku(*fd, nimi, t_, &oota_); o == Ootus::hoitud) {
        const double ootus = lukuOotus();
        r = vigane(nimi, tolgiN("lukku hoiab teine protsess kauem kui {1} sekundit",
                                "lukku hoiab teine protsess kauem kui {1} sekundit", sekundeidN(ootus),
                                sekundeid(ootus)));
    } else if (o == Ootus::katkestatud || !koristaKaust(*fd, &oota_)) {
        r = vigane(nimi, tolgi("katkestatud"));
    } else {
        r = pane(k, *fd);
    }
    ::flock(*fd, LOCK_UN);
    if (!r) {
        avatud_.pop_back();
        ::close(*fd);
        kaustad_[k].fd = -1;
        return *(kaustad_[k].viga = r.viga());
    }
    kaustad_[k].acl = vaikeAcl(*fd);
    return k;
}

// Opens the folder k, which has been opened before or not: what it is, to
// tell it again, and the group of a file made in it.
Tulemus<int> Kaustad::avaKaust(std::size_t k) {
    Kaust& kaust = kaustad_[k];
    const std::string nimi = kaustaNimi(kaust.tee);
    if (avatud_.size() >= kAvatud) sulgeVanim();
    const int fd = avaKirjutamiseks(nimi);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        return vigane(nimi, tolgi("ei saa kirjutada kausta: {1}", susteemiPohjus(e)));
    }
    if (kaust.ino != 0 && (st.st_dev != kaust.dev || st.st_ino != kaust.ino)) {
        ::close(fd);
        return vigane(nimi, tolgi("kaust on käivituse ajal asendunud teisega"));
    }
    kaust.dev = st.st_dev;
    kaust.ino = st.st_ino;
    kaust.grupp = (st.st_mode & S_ISGID) != 0 ? st.st_gid : grupp_;
    kaust.fd = fd;
    avatud_.push_back(k);
    return fd;
}

// The batch's marker put in the folder k, open as fd: a link of the marker
// of its file system, or where there is none or it cannot be linked (a
// file system without links, or one of another mount), a marker of its
// own, made and locked.
Tulemus<> Kaustad::pane(std::size_t k, int fd) {
    Kaust& kaust = kaustad_[k];
    for (const Marker& m : markerid_) {
        if (m.dev != kaust.dev) continue;
        const std::string nimi = markeriNimi(m.id);
        if (::linkat(AT_FDCWD, m.tee.c_str(), fd, nimi.c_str(), 0) == 0) {
            kaust.marker = nimi;
            kaust.id = m.id;
            return korras;
        }
    }
    std::random_device juhus;
    for (int katse = 0; katse < 100; ++katse) {
        const std::string id = kuus((static_cast<unsigned long long>(juhus()) << 32) | juhus());
        const std::string nimi = markeriNimi(id);
        const int m = ::openat(fd, nimi.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m < 0 && errno == EEXIST) continue;
        if (m < 0) return vigane(kaustaNimi(kaust.tee), tolgi("ei saa kirjutada kausta: {1}", susteemiPohjus(errno)));
        if (::flock(m, LOCK_EX | LOCK_NB) != 0) {
            t_.hoiatus(kaustaNimi(kaust.tee) + ": " +
                       tolgi("kausta ei saa lukustada: {1}; kaks samal ajal kirjutavat käivitust võivad teineteist segada",
                             susteemiPohjus(errno)));
        }
        markerid_.push_back({kaust.dev, kaust.tee + nimi, id, m});
        kaust.marker = nimi;
        kaust.id = id;
        return korras;
    }
    return vigane(kaustaNimi(kaust.tee), tolgi("ei saa kirjutada kausta: {1}", susteemiPohjus(EEXIST)));
}

void Kaustad::sulgeVanim() {
    const std::size_t k = avatud_.front();
    avatud_.pop_front();
    ::close(kaustad_[k].fd);
    kaustad_[k].fd = -1;
}

Tulemus<int> Kaustad::fd(std::size_t k) {
    if (kaustad_[k].viga) return *kaustad_[k].viga;
    if (kaustad_[k].fd >= 0) return kaustad_[k].fd;
    return avaKaust(k);
}

std::string Kaustad::ajutine(std::size_t k, const std::string& nimi) {
    return kogumiAlgus(nimi, kaustad_[k].id) + kuus(loendur_++) + std::string(kLopp);
}

bool Kaustad::moodTeisiti(std::size_t k, const struct stat& st) const {
    return kaustad_[k].acl || (st.st_mode & 07777) != mood_;
}

bool Kaustad::omanikTeisiti(std::size_t k, const struct stat& st) const {
    return st.st_uid != kasutaja_ || st.st_gid != kaustad_[k].grupp;
}

bool Kaustad::katkestatud() const {
    return blokis_ && tulnud(oota_);
}

bool Kaustad::koristada() {
    if (koristusLopp_ == 0) {
        if (!katkestatud()) return true;
        koristusLopp_ = monotoonne() + kKoristus * 1000000LL;
    }
    return monotoonne() < koristusLopp_;
}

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
