#include "tomme.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "kanal.h"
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

}  // namespace

Tomme laadi(const std::string& url, const Valideerijad* tingimused, Asendus& a, Tahtaeg tahtaeg) {
    Tomme r;
    const auto viga = [&](std::string miks) {
        r.kuidas = Tomme::Kuidas::viga;
        r.miks = std::move(miks);
        return r;
    };
    Ulekanne u;
    u.asendus = &a;
    const std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) return viga("libcurl ei käivitu");
    char pohjus[CURL_ERROR_SIZE] = {};
    const std::string agent = "bussiaeg-gtfs/" BUSSIAEG_VERSION;
    long ootus = 60;
    if (const char* s = std::getenv("BUSSIAEG_GTFS_OOTUS")) ootus = std::max(1L, std::strtol(s, nullptr, 10));
    // The whole transfer within what is left of the deadline, a second at
    // the least, which libcurl counts in milliseconds.
    const auto jaanud = std::chrono::duration_cast<std::chrono::milliseconds>(tahtaeg - std::chrono::steady_clock::now());
    const long kuni = static_cast<long>(std::max<int64_t>(1000, jaanud.count()));
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> paised(nullptr, curl_slist_free_all);
    const auto lisa = [&](const std::string& p) { paised.reset(curl_slist_append(paised.release(), p.c_str())); };
    if (tingimused != nullptr && !tingimused->etag.empty()) lisa("If-None-Match: " + tingimused->etag);
    if (tingimused != nullptr && !tingimused->muudetud.empty()) lisa("If-Modified-Since: " + tingimused->muudetud);
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // A feed asked for over TLS is not taken from a redirect without it,
    // where anyone on the way could hand over another.
    curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, algab(url, "https://") ? "https" : "http,https");
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, kuni);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, ootus);
    curl_easy_setopt(c.get(), CURLOPT_MAXFILESIZE_LARGE, kEnimBaite);
    curl_easy_setopt(c.get(), CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, paised.get());
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, pohjus);
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, kirjuta);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &u);
    curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, paisest);
    curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &u);
    curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, edenemine);
    curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &u);
    // As the curl command does: a file of certificates to trust instead.
    if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca != nullptr && *ca != '\0') {
        curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca);
    }
    const CURLcode kood = curl_easy_perform(c.get());
    r.saadud = u.saadud;
    r.baite = static_cast<uint64_t>(u.kirjutatud);
    if (u.katkestatud) {
        r.kuidas = Tomme::Kuidas::signaal;
        r.miks = "katkestatud";
        return r;
    }
    if (u.liigaSuur) return viga("feed on suurem kui 2 GiB");
    if (u.kirjutusviga != 0) return viga(susteemiViga("ei saa kirjutada kausta", u.kirjutusviga));
    // libcurl's clock may end the transfer a moment before the deadline.
    if (kood == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() + std::chrono::milliseconds(200) >= tahtaeg) {
        return viga("uuendus ei jõudnud oma tähtajaks lõpule");
    }
    if (kood != CURLE_OK) {
        return viga(std::string(curl_easy_strerror(kood)) + (*pohjus != '\0' ? std::string(" (") + pohjus + ")" : ""));
    }
    long olek = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &olek);
    if (olek == 304) {
        if (tingimused == nullptr) return viga("HTTP 304, kuigi päring ei esitanud tingimusi");
        r.kuidas = Tomme::Kuidas::muutmata;
        return r;
    }
    if (olek != 200) return viga("HTTP " + std::to_string(olek));
    curl_off_t pikkus = -1;
    curl_easy_getinfo(c.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &pikkus);
    if (pikkus >= 0 && pikkus != u.kirjutatud) {
        return viga("ülekanne katkes: " + std::to_string(u.kirjutatud) + " baiti " + std::to_string(pikkus) + "-st");
    }
    if (::fsync(a.fd()) != 0) return viga(susteemiViga("ei saa kirjutada", errno));
    r.kuidas = Tomme::Kuidas::keha;
    return r;
}

std::string naidatav(const std::string& url) {
    // The user and password stand between the scheme and the last '@'
    // before any query: a password may hold a '/', a ':' or an '@' of its
    // own, which a parser would read as the host's, the port's or the
    // path's, and show. A path with an '@' of its own loses its start
    // here, which shows less, never a secret.
    const std::size_t skeem = url.find("://");
    const std::size_t algus = skeem == std::string::npos ? 0 : skeem + 3;
    const std::size_t paring = std::min({url.find('?', algus), url.find('#', algus), url.size()});
    const std::size_t at = paring == 0 ? std::string::npos : url.rfind('@', paring - 1);
    if (at == std::string::npos || at < algus) return kuvatav(url);
    return kuvatav(url.substr(0, algus) + url.substr(at + 1));
}
