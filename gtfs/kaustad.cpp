#include "kaustad.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "jaagid.h"
#include "keel.h"
#include "lukk.h"
#include "tekst.h"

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

}  // namespace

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
