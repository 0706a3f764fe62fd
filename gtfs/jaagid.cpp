#include "jaagid.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lukk.h"
#include "tekst.h"

namespace {

constexpr std::string_view kKogum = ".kogum";
constexpr std::string_view kKogumiKeskel = ".bussiaeg-gtfs-kogum-";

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

}  // namespace

std::string ajutiseAlgus(const std::string& nimi) {
    const std::size_t ruum = NAME_MAX - 1 - kKeskel.size() - kJuhuslik - kLopp.size();
    return "." + nimi.substr(0, ruum) + std::string(kKeskel);
}

std::string kogumiAlgus(const std::string& nimi, std::string_view id) {
    const std::size_t ruum = NAME_MAX - 1 - kKogumiKeskel.size() - id.size() - 1 - kJuhuslik - kLopp.size();
    return "." + nimi.substr(0, ruum) + std::string(kKogumiKeskel) + std::string(id) + "-";
}

std::string markeriNimi(std::string_view id) {
    return std::string(kKeskel) + std::string(id) + std::string(kKogum);
}

std::string kuus(unsigned long long n) {
    static constexpr char kTahed[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string r(kJuhuslik, '0');
    for (std::size_t i = kJuhuslik; i-- > 0; n /= 62) r[i] = kTahed[n % 62];
    return r;
}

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
        const bool h = hoitud(kaust, markeriNimi(id));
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
