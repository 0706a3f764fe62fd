#include "keel.h"

#include <cstddef>
#include <iterator>

#ifdef BUSSIAEG_GETTEXT
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#endif

namespace {

#ifdef BUSSIAEG_GETTEXT
// The locale the environment asks messages for, as setlocale reads it: the
// first of these that is set and not empty.
std::string kysitudLokaat() {
    for (const char* nimi : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* s = std::getenv(nimi);
        if (s != nullptr && *s != '\0') return s;
    }
    return "";
}

bool onKaust(const std::string& tee) {
    struct stat st;
    return ::stat(tee.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the catalogues lie, found from the program's own folder so that an
// installed tree works wherever it was installed or unpacked: its
// share/locale, or in the build tree the folder locale beside the programs.
// Without /proc, the place the build was configured to install to.
std::string kataloogideKaust() {
    char tee[4096];
    const ssize_t n = ::readlink("/proc/self/exe", tee, sizeof tee);
    if (n > 0 && static_cast<size_t>(n) < sizeof tee) {
        std::string kaust(tee, static_cast<size_t>(n));
        kaust.erase(kaust.rfind('/') + 1);
        for (const char* k : {BUSSIAEG_KATALOOGID, "locale"}) {
            if (onKaust(kaust + k)) return kaust + k;
        }
    }
    return BUSSIAEG_KATALOOGID_PAIGAS;
}

// Only the messages' category is set. A locale that is not installed leaves
// it C, where gettext hears neither that locale's language nor LANGUAGE:
// then the messages' locale is C.UTF-8, which Debian always has, and the
// language asked for stands in LANGUAGE, unless LANGUAGE says one already.
// With no locale asked for at all, C.UTF-8 too, so that LANGUAGE is heard.
// A locale asked for as C or POSIX stays so.
void seaLokaat() {
    const std::string kysitud = kysitudLokaat();
    const bool seatud = std::setlocale(LC_MESSAGES, "") != nullptr;
    if (seatud && !kysitud.empty()) return;
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return;
    const char* keeled = std::getenv("LANGUAGE");
    if (!seatud && (keeled == nullptr || *keeled == '\0')) ::setenv("LANGUAGE", kysitud.c_str(), 1);
}
#endif

}  // namespace

void seaKeel(const char* domeen) {
#ifdef BUSSIAEG_GETTEXT
    seaLokaat();
    bindtextdomain(domeen, kataloogideKaust().c_str());
    bind_textdomain_codeset(domeen, "UTF-8");
    // The C library's own messages, the reasons strerror gives, are in the
    // locale's language too, and would otherwise be recoded to the C
    // locale's ASCII, a letter beyond it lost as '?'.
    bind_textdomain_codeset("libc", "UTF-8");
    textdomain(domeen);
#else
    (void)domeen;
#endif
}

bool tolgitav() {
#ifdef BUSSIAEG_GETTEXT
    return true;
#else
    return false;
#endif
}

std::string tolgitud(const char* tekst) {
#ifdef BUSSIAEG_GETTEXT
    return gettext(tekst);
#else
    return tekst;
#endif
}

std::string tolgitud(const char* yks, const char* mitu, unsigned long n) {
#ifdef BUSSIAEG_GETTEXT
    return ngettext(yks, mitu, n);
#else
    return n == 1 ? yks : mitu;
#endif
}

namespace {

template <class Kohad>
std::string taidetud(std::string_view mall, const Kohad& kohad) {
    std::string r;
    r.reserve(mall.size());
    for (size_t i = 0; i < mall.size(); ++i) {
        const bool koht = mall[i] == '{' && i + 2 < mall.size() && mall[i + 1] >= '1' && mall[i + 1] <= '9' &&
                          mall[i + 2] == '}';
        const auto k = koht ? static_cast<size_t>(mall[i + 1] - '1') : kohad.size();
        if (k < kohad.size()) {
            r += *std::next(kohad.begin(), static_cast<std::ptrdiff_t>(k));
            i += 2;
        } else {
            r += mall[i];
        }
    }
    return r;
}

}  // namespace

std::string taida(std::string_view mall, std::initializer_list<std::string_view> kohad) {
    return taidetud(mall, kohad);
}

std::string taida(std::string_view mall, const std::vector<std::string>& kohad) {
    return taidetud(mall, kohad);
}
