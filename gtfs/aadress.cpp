#include "aadress.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "keel.h"
#include "tekst.h"

namespace {

// Where the part after the scheme begins: past "://", or 0 for none.
std::size_t skeemiLopp(std::string_view url) {
    const std::size_t s = url.find("://");
    return s == std::string_view::npos ? 0 : s + 3;
}

// The user and the password of url, where it names them: the text between
// the scheme and the last '@', parted at its first ':'.
std::vector<std::string_view> kasutaja(std::string_view url) {
    const std::size_t algus = skeemiLopp(url);
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < algus) return {};
    const std::string_view osa = url.substr(algus, at - algus);
    const std::size_t koolon = osa.find(':');
    if (koolon == std::string_view::npos) return {osa};
    return {osa.substr(0, koolon), osa.substr(koolon + 1)};
}

// Whether p is a port: 1 to 65535, in digits alone.
bool port(std::string_view p) {
    if (p.empty() || p.size() > 5) return false;
    long n = 0;
    for (const char c : p) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

// Why the host and port of a proxy, hp, cannot be read, or nothing.
std::optional<std::string> hostiViga(std::string_view hp) {
    if (hp.empty()) return tolgi("host puudub");
    if (hp.front() == '[') {
        const std::size_t lopp = hp.find(']');
        if (lopp == std::string_view::npos) return tolgi("sulgemata [");
        const std::string_view saba = hp.substr(lopp + 1);
        if (saba.empty()) return std::nullopt;
        if (saba.front() != ':' || !port(saba.substr(1))) return tolgi("port ei ole arv 1 kuni 65535");
        return std::nullopt;
    }
    const std::size_t koolon = hp.find(':');
    if (koolon == 0) return tolgi("host puudub");
    if (koolon != std::string_view::npos && !port(hp.substr(koolon + 1))) return tolgi("port ei ole arv 1 kuni 65535");
    if (hp.find_first_of("[]") != std::string_view::npos) return tolgi("sulgemata [");
    return std::nullopt;
}

}  // namespace

std::string naidatav(std::string_view url) {
    const std::size_t algus = skeemiLopp(url);
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos || at < algus) return kuvatav(url);
    return kuvatav(std::string(url.substr(0, algus)) + std::string(url.substr(at + 1)));
}

std::optional<std::string> aadressiViga(std::string_view url) {
    const std::size_t algus = skeemiLopp(url);
    const std::size_t hostiLopp = std::min(url.find_first_of("/?#", algus), url.size());
    const std::size_t esimene = url.find('@', algus);
    if (esimene == std::string_view::npos) return std::nullopt;
    if (esimene < hostiLopp && url.find('@', esimene + 1) == std::string_view::npos) return std::nullopt;
    return tolgi("aadressi kasutajat ja salasõna ei saa hostist lahutada: kirjuta neis @, /, ? ja # kujul %40, %2F, "
                 "%3F ja %23");
}

std::optional<std::string> puhvriViga(std::string_view nimi, std::string_view p) {
    const auto viga = [&](const std::string& miks) {
        // TRANSLATORS: {2} says what of the proxy's address is wrong.
        return tolgi("keskkonnamuutuja {1} ei ole puhverserveri aadress, mida saab kasutada ({2})", nimi, miks);
    };
    for (const char c : p) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return viga(tolgi("tühik või juhtmärk"));
    }
    std::string_view rest = p;
    if (const std::size_t s = p.find("://"); s != std::string_view::npos) {
        const std::string_view skeem = p.substr(0, s);
        bool tuntud = false;
        for (const char* k : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
            tuntud = tuntud || suurtahtedeta(skeem, k);
        }
        if (!tuntud) return viga(tolgi("tundmatu skeem"));
        rest = p.substr(s + 3);
    }
    if (rest.find_first_of("#?") != std::string_view::npos) return viga(tolgi("märk # või ?"));
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos) return viga(tolgi("tee hosti järel"));
    const std::size_t at = rest.find('@');
    if (at != std::string_view::npos && rest.find('@', at + 1) != std::string_view::npos) {
        return viga(tolgi("mitu märki @"));
    }
    if (const std::optional<std::string> h = hostiViga(at == std::string_view::npos ? rest : rest.substr(at + 1))) {
        return viga(*h);
    }
    return std::nullopt;
}

std::optional<std::string> keskkonnaPuhvriViga() {
    for (const char* nimi : kPuhvrid) {
        const char* const p = std::getenv(nimi);
        if (p == nullptr || *p == '\0') continue;
        if (std::optional<std::string> v = puhvriViga(nimi, p)) return v;
    }
    return std::nullopt;
}

bool salajane(std::string_view s, std::string_view url) {
    std::vector<std::string_view> osad = kasutaja(url);
    for (const char* nimi : kPuhvrid) {
        const char* const p = std::getenv(nimi);
        if (p == nullptr) continue;
        const std::vector<std::string_view> neil = kasutaja(p);
        osad.insert(osad.end(), neil.begin(), neil.end());
    }
    return std::any_of(osad.begin(), osad.end(),
                       [&](std::string_view o) { return !o.empty() && s.find(o) != std::string_view::npos; });
}
