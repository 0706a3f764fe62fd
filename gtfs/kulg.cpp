/*
 * Turns a Kulg into lines of a key and a value beside the feed, and back. Reading and comparing
 * both go through avaTavaline, which refuses what is no regular file, and loeRida undoes what
 * tekstiks wrote. Nothing here fails the caller: trouble becomes a warning in Teated, and the Kulg
 * returned then holds no server answers. A Kulg that loeKulg marked kirjutamatu makes kirjutaKulg
 * return at once.
 */
#include "kulg.h"

#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "asendus.h"
#include "kanal.h"
#include "keel.h"
#include "plaan.h"
#include "tekst.h"

namespace {

// A file beside the copy is a few hundred bytes: one past this is none of
// this program's.
constexpr off_t kEnim = 64 << 10;

// An empty field gets no line, so reading leaves it at its default; the URL line is written even
// when empty. A key changed here must change in loeRida too.
std::string tekstiks(const std::string& tee, const Kulg& k) {
    std::string s = "# bussiaeg-gtfs: mida server ütles viimati feedist " + tee + ", et küsida ainult uuemat\n";
    s += "URL " + k.v.url + "\n";
    if (!k.fail.empty()) s += "Fail " + k.fail + "\n";
    if (!k.v.etag.empty()) s += "ETag " + k.v.etag + "\n";
    if (!k.v.muudetud.empty()) s += "Last-Modified " + k.v.muudetud + "\n";
    if (k.tingimusteta) s += "Tingimusteta " + iso(*k.tingimusteta) + "\n";
    if (k.lopp) s += "Lopp " + iso(*k.lopp) + "\n";
    if (k.vigaPaev) s += "Viga " + iso(*k.vigaPaev) + " " + k.viga + "\n";
    return s;
}

// Takes the line rida of the file into k.
void loeRida(std::string_view rida, Kulg& k) {
    // Split at the first space alone, as values hold spaces of their own: "Last-Modified Sun, 20
    // Dec" gives the key "Last-Modified" and the rest whole. Unknown keys, the heading's "#" among
    // them, are passed over.
    const size_t tyhik = rida.find(' ');
    const std::string_view voti = rida.substr(0, tyhik);
    const std::string vaartus(tyhik == std::string_view::npos ? "" : trimmi(rida.substr(tyhik + 1)));
    if (voti == "URL") k.v.url = vaartus;
    if (voti == "Fail") k.fail = vaartus;
    if (voti == "ETag") k.v.etag = vaartus;
    if (voti == "Last-Modified") k.v.muudetud = vaartus;
    if (voti == "Tingimusteta") k.tingimusteta = kuupaev(vaartus);
    if (voti == "Lopp") k.lopp = kuupaev(vaartus);
    // Ten characters of date, a space, then the text: "2026-12-25 HTTP 500" gives the day and,
    // from 11 on, "HTTP 500". A day without a text is dropped.
    if (voti == "Viga" && vaartus.size() > 11 && (k.vigaPaev = kuupaev(std::string_view(vaartus).substr(0, 10)))) {
        k.viga = vaartus.substr(11);
    }
}

// The file opened as it may be read: a regular file not behind a link,
// never waited for; -1 with errno, ELOOP for a link, EINVAL for no regular
// file or one too large.
int avaTavaline(const std::string& tee) {
    // Without O_NONBLOCK, opening a FIFO that nobody writes to would wait here, before fstat could
    // tell what it is.
    const int fd = ::open(tee.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kEnim) {
        const int e = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

std::string kulgFail(const std::string& tee) {
    return tee + ".allikas";
}

std::string jalg(const std::string& tee) {
    struct stat st;
    if (::stat(tee.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    // The nanoseconds are not padded: 5 of them after second 100 read "100.5". It is a mark to
    // compare as text, not a decimal number.
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

Kulg loeKulg(const std::string& tee, Teated& t) {
    const std::string kulg = kulgFail(tee);
    Kulg k;
    const int fd = avaTavaline(kulg);
    if (fd < 0) {
        if (errno == ENOENT) return k;
        if (errno == ELOOP || errno == EINVAL) {
            t.hoiatus(kulg + ": " + tolgi("ei ole tavaline fail: seda ei loeta ega kirjutata, ja iga päring on tingimusteta"));
            k.kirjutamatu = true;
        } else {
            t.hoiatus(kulg + ": " + tolgi("ei saa lugeda: {1}; päring on tingimusteta", susteemiPohjus(errno)));
        }
        return k;
    }
    // Cleared so that an errno left by an earlier call is not told as this read's reason; saved
    // below before sulge can change it.
    errno = 0;
    const bool loetud = ridadeKaupa(fdLugeja(fd), [&](std::string_view rida) {
        loeRida(rida, k);
        return true;
    });
    const int e = errno;
    sulge(fd);
    if (!loetud) {
        t.hoiatus(kulg + ": " + tolgi("ei saa lugeda: {1}; päring on tingimusteta", susteemiPohjus(e)));
        // A new Kulg, not k, which may already hold the lines read before the failure.
        return Kulg();
    }
    return k;
}

void kirjutaKulg(const std::string& tee, const Kulg& k, Teated& t) {
    if (k.kirjutamatu) return;
    const std::string kulg = kulgFail(tee);
    const std::string s = tekstiks(tee, k);
    struct stat st;
    // lstat looks at the link itself, so a dangling one is caught too. Where nothing is there it
    // fails, and the file is made below.
    if (::lstat(kulg.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        t.hoiatus(kulg + ": " + tolgi("ei ole tavaline fail: seda ei kirjutata, ja järgmine päring on tingimusteta"));
        return;
    }
    // Unchanged, it is not written again: an hourly run that changes
    // nothing writes nothing.
    if (const int fd = avaTavaline(kulg); fd >= 0) {
        std::string vana;
        const bool loetud = ridadeKaupa(fdLugeja(fd), [&](std::string_view rida) {
            // Each line gets its newline back, to compare with the text of tekstiks byte for byte.
            vana.append(rida).push_back('\n');
            return true;
        });
        sulge(fd);
        if (loetud && vana == s) return;
    }
    if (Tulemus<> r = kirjutaAsemele(kulg, s, t); !r) {
        t.hoiatus(tolgi("{1}; järgmine päring on tingimusteta", Teated::kirjeldus(r.viga())));
    }
}
