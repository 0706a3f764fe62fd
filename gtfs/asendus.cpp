#include "asendus.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jaagid.h"
#include "kanal.h"
#include "keel.h"
#include "lukk.h"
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
