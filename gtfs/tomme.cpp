#include "tomme.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "aadress.h"
#include "kanal.h"
#include "keel.h"
#include "tekst.h"

namespace {

constexpr curl_off_t kEnimBaite = curl_off_t{2} << 30;  // 2 GiB

// A header's value as it may be kept and sent back whole: nothing when it
// holds a control byte, which could end the header early, or is longer than
// a header needs. A value cut short or cleaned would be sent as another's.
std::string sailitatav(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);  // the header's line end
    s = trimmi(s);
    if (s.size() > 1000) return "";
    for (const char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "";
    }
    return std::string(s);
}

// What a transfer wrote, and why it stopped where it stopped.
struct Ulekanne {
    Asendus* asendus = nullptr;
    curl_off_t kirjutatud = 0;
    int kirjutusviga = 0;  // errno of a failed write
    bool liigaSuur = false;
    bool katkestatud = false;
    Valideerijad saadud;  // of the last response: a redirect's are not the body's
};

size_t kirjuta(char* baidid, size_t, size_t n, void* p) {
    auto& u = *static_cast<Ulekanne*>(p);
    if (u.kirjutatud + static_cast<curl_off_t>(n) > kEnimBaite) {
        u.liigaSuur = true;
        return 0;
    }
    if (!fdKirjutaja(u.asendus->fd())(std::string_view(baidid, n))) {
        u.kirjutusviga = errno;
        return 0;
    }
    u.kirjutatud += static_cast<curl_off_t>(n);
    return n;
}

// Whether s begins with eesliide, whatever the case of its letters.
bool algab(std::string_view s, std::string_view eesliide) {
    return s.size() >= eesliide.size() && suurtahtedeta(s.substr(0, eesliide.size()), eesliide);
}

size_t paisest(char* baidid, size_t, size_t n, void* p) {
    auto& u = *static_cast<Ulekanne*>(p);
    const std::string_view rida(baidid, n);
    const auto on = [&](std::string_view nimi) { return algab(rida, nimi); };
    if (rida.substr(0, 5) == "HTTP/") u.saadud.etag.clear(), u.saadud.muudetud.clear();
    if (on("etag:")) u.saadud.etag = sailitatav(rida.substr(5));
    if (on("last-modified:")) u.saadud.muudetud = sailitatav(rida.substr(14));
    return n;
}

int edenemine(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& u = *static_cast<Ulekanne*>(p);
    u.katkestatud = u.asendus->katkestatud();
    return u.katkestatud ? 1 : 0;
}

// The handle of one transfer, with the headers it sends.
struct Kasitseja {
    std::unique_ptr<CURL, void (*)(CURL*)> c{curl_easy_init(), curl_easy_cleanup};
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> paised{nullptr, curl_slist_free_all};
    std::string agent = "bussiaeg-gtfs/" BUSSIAEG_VERSION;
    char pohjus[CURL_ERROR_SIZE] = {};
};

// The seconds a transfer may move too slowly before it is given up.
long ootus() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_OOTUS");
    return s != nullptr ? std::max(1L, std::strtol(s, nullptr, 10)) : 60L;
}

// The conditions, as the headers that send them.
void tingimusteks(Kasitseja& k, const Valideerijad* tingimused) {
    const auto lisa = [&](const std::string& p) { k.paised.reset(curl_slist_append(k.paised.release(), p.c_str())); };
    if (tingimused != nullptr && !tingimused->etag.empty()) lisa("If-None-Match: " + tingimused->etag);
    if (tingimused != nullptr && !tingimused->muudetud.empty()) lisa("If-Modified-Since: " + tingimused->muudetud);
}

// The handle set for url within its bounds, writing into u.
void seadista(Kasitseja& k, const std::string& url, Ulekanne& u, Tahtaeg tahtaeg) {
    CURL* const c = k.c.get();
    // The whole transfer within what is left of the deadline, a second at
    // the least, which libcurl counts in milliseconds.
    const auto jaanud = std::chrono::duration_cast<std::chrono::milliseconds>(tahtaeg - std::chrono::steady_clock::now());
    const long kuni = static_cast<long>(std::max<int64_t>(1000, jaanud.count()));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A feed asked for over TLS is not taken from a redirect without it,
    // where anyone on the way could hand over another.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, algab(url, "https://") ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kuni);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, ootus());
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, kEnimBaite);
    curl_easy_setopt(c, CURLOPT_USERAGENT, k.agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, k.paised.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, k.pohjus);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, kirjuta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &u);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, paisest);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &u);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, edenemine);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &u);
    // As the curl command does: a file of certificates to trust instead.
    if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca != nullptr && *ca != '\0') {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    }
}

// Why libcurl gave up, with its detail unless that quotes a user or a
// password.
std::string curliViga(CURLcode kood, const char* pohjus, const std::string& url) {
    std::string s = curl_easy_strerror(kood);
    if (*pohjus != '\0' && !salajane(pohjus, url)) s += std::string(" (") + pohjus + ")";
    return s;
}

// What the transfer that ended with kood made: a whole body, the server's
// 304, or why neither.
Tomme loppes(Kasitseja& k, CURLcode kood, const Ulekanne& u, const std::string& url, const Valideerijad* tingimused,
             int fd, Tahtaeg tahtaeg) {
    Tomme r;
    r.saadud = u.saadud;
    r.baite = static_cast<uint64_t>(u.kirjutatud);
    const auto viga = [&](std::string miks) {
        r.kuidas = Tomme::Kuidas::viga;
        r.miks = std::move(miks);
        return r;
    };
    if (u.katkestatud) {
        r.kuidas = Tomme::Kuidas::signaal;
        r.miks = tolgi("katkestatud");
        return r;
    }
    if (u.liigaSuur) return viga(tolgi("feed on suurem kui 2 GiB"));
    if (u.kirjutusviga != 0) return viga(tolgi("ei saa kirjutada kausta: {1}", susteemiPohjus(u.kirjutusviga)));
    // libcurl's clock may end the transfer a moment before the deadline.
    if (kood == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() + std::chrono::milliseconds(200) >= tahtaeg) {
        return viga(tolgi("uuendus ei jõudnud oma tähtajaks lõpule"));
    }
    if (kood != CURLE_OK) return viga(curliViga(kood, k.pohjus, url));
    long olek = 0;
    curl_easy_getinfo(k.c.get(), CURLINFO_RESPONSE_CODE, &olek);
    if (olek == 304) {
        if (tingimused == nullptr) return viga(tolgi("HTTP 304, kuigi päring ei esitanud tingimusi"));
        r.kuidas = Tomme::Kuidas::muutmata;
        return r;
    }
    if (olek != 200) return viga("HTTP " + std::to_string(olek));
    curl_off_t pikkus = -1;
    curl_easy_getinfo(k.c.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &pikkus);
    if (pikkus >= 0 && pikkus != u.kirjutatud) {
        const auto n = static_cast<unsigned long>(u.kirjutatud);
        return viga(tolgiN("ülekanne katkes: {1} baiti {2}-st", "ülekanne katkes: {1} baiti {2}-st", n,
                           std::to_string(u.kirjutatud), std::to_string(pikkus)));
    }
    if (::fsync(fd) != 0) return viga(tolgi("ei saa kirjutada: {1}", susteemiPohjus(errno)));
    r.kuidas = Tomme::Kuidas::keha;
    return r;
}

}  // namespace

Tomme laadi(const std::string& url, const Valideerijad* tingimused, Asendus& a, Tahtaeg tahtaeg) {
    // An address or a proxy whose user part libcurl could take for a host
    // never reaches it, nor any resolver.
    std::optional<std::string> miks = aadressiViga(url);
    if (!miks) miks = keskkonnaPuhvriViga();
    Kasitseja k;
    if (!miks && !k.c) miks = tolgi("libcurl ei käivitu");
    if (miks) {
        Tomme r;
        r.miks = *miks;
        return r;
    }
    Ulekanne u;
    u.asendus = &a;
    tingimusteks(k, tingimused);
    seadista(k, url, u, tahtaeg);
    const CURLcode kood = curl_easy_perform(k.c.get());
    return loppes(k, kood, u, url, tingimused, a.fd(), tahtaeg);
}
