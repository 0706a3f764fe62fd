#include "valjund.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kanal.h"
#include "nimi.h"
#include "plaan.h"

namespace {

const char* const kNadal[] = {
    u8"esmasp\u00e4ev", u8"teisip\u00e4ev",    u8"kolmap\u00e4ev", u8"neljap\u00e4ev", "reede",
    u8"laup\u00e4ev",   u8"p\u00fchap\u00e4ev"};

std::string koma(const std::vector<std::string>& osad) {
    std::string s;
    for (const std::string& o : osad) s += (s.empty() ? "" : ", ") + o;
    return s;
}

// Writes to fd until done, then makes it reach the disk.
bool kirjutaKoik(int fd, std::string_view tekst) {
    return fdKirjutaja(fd)(tekst) && ::fsync(fd) == 0;
}

}  // namespace

std::string plaaniTekst(const Paevaplaan& p) {
    std::string s;
    const auto kommentaar = [&](const std::string& utf8) { s += kirjutaKommentaar(cp1257(utf8)); };
    kommentaar("Peatus: " + p.nimi + (p.perroon.empty() ? "" : ", perroon " + p.perroon) + " (stop_id " + p.id + ")");
    kommentaar(u8"Kuup\u00e4ev: " + iso(p.paev) + ", " + kNadal[nadalapaev(p.paev)]);
    kommentaar("Liinid: " + (p.liinid.empty() ? std::string("-") : koma(p.liinid)));
    std::string andmed = "Andmed: " + (p.agentuurid.empty() ? std::string("-") : koma(p.agentuurid));
    if (!p.versioon.empty()) {
        andmed += "; versioon " + p.versioon;
    } else if (p.alates || p.kuni) {
        andmed += "; kehtivad " + (p.alates ? iso(*p.alates) : std::string()) + " - " +
                  (p.kuni ? iso(*p.kuni) : std::string());
    }
    kommentaar(andmed);
    size_t vahepealseid = 0;
    size_t sagedusest = 0;
    for (const auto& [_, allikas] : p.minutid) {
        vahepealseid += allikas == Allikas::vahepealne;
        sagedusest += allikas == Allikas::sagedus;
    }
    std::string kokku = u8"V\u00e4ljumisi: " + std::to_string(p.minutid.size());
    std::vector<std::string> neist;
    if (vahepealseid > 0) neist.push_back(std::to_string(vahepealseid) + u8" arvutatud peatuste aegade vahel");
    if (sagedusest > 0) neist.push_back(std::to_string(sagedusest) + u8" sageduse j\u00e4rgi");
    if (!neist.empty()) kokku += ", neist " + neist.front() + (neist.size() > 1 ? " ja " + neist.back() : "");
    kommentaar(kokku);

    std::vector<int> minutid;
    int tund = -1;
    for (const auto& [minut, _] : p.minutid) {
        if (minut / 60 != tund) {
            if (!minutid.empty()) s += kirjutaRida(tund, minutid);
            minutid.clear();
            tund = minut / 60;
        }
        minutid.push_back(minut % 60);
    }
    if (!minutid.empty()) s += kirjutaRida(tund, minutid);
    return s;
}

bool kirjutaAsemele(const std::string& tee, std::string_view tekst, std::string& viga) {
    std::string siht = tee;
    struct stat st;
    if (::lstat(tee.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char taielik[PATH_MAX];
        if (::realpath(tee.c_str(), taielik) != nullptr) siht = taielik;
    }
    if (::stat(siht.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        viga = "ei ole tavaline fail";
        return false;
    }
    const size_t kaldkriips = siht.rfind('/');
    const std::string eesliide = kaldkriips == std::string::npos ? std::string() : siht.substr(0, kaldkriips + 1);
    const std::string kaust = eesliide.empty() ? "." : eesliide;
    std::string ajutine = eesliide + "." + siht.substr(eesliide.size()) + ".XXXXXX";
    const int fd = ::mkstemp(ajutine.data());
    if (fd < 0) {
        viga = "ei saa kirjutada kausta " + kaust;
        return false;
    }
    // As a file the shell creates, not mkstemp's owner-only mode: the
    // program may run as another user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool korras = ::fchmod(fd, 0666 & ~mask) == 0 && kirjutaKoik(fd, tekst);
    korras = ::close(fd) == 0 && korras;
    if (korras && ::rename(ajutine.c_str(), siht.c_str()) != 0) korras = false;
    if (!korras) {
        ::unlink(ajutine.c_str());
        viga = "ei saa kirjutada";
        return false;
    }
    // The rename itself reaches the disk with its folder.
    const int k = ::open(kaust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (k >= 0) {
        ::fsync(k);
        ::close(k);
    }
    return true;
}
