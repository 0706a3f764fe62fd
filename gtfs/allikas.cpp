#include "allikas.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agentuur.h"
#include "feed.h"
#include "kanal.h"
#include "plaan.h"
#include "tabel.h"
#include "teenused.h"
#include "tekst.h"
#include "valjund.h"

namespace {

constexpr curl_off_t kEnimBaite = curl_off_t{2} << 30;  // 2 GiB

// What the server said of the copy: its validators, for the address they
// came from.
struct Valideerijad {
    std::string url;  // without user and password
    std::string etag, muudetud;  // ETag, Last-Modified
};

// A header's value as it may be kept and sent back: no control byte, which
// could end the header early, and not longer than a header needs.
std::string puhas(std::string_view s) {
    std::string r;
    for (const char c : trimmi(s)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) r += c;
    }
    return r.substr(0, 1000);
}

std::string valideerijateFail(const std::string& feed) {
    return feed + ".allikas";
}

Valideerijad loeValideerijad(const std::string& feed) {
    Valideerijad v;
    const int fd = ava(valideerijateFail(feed).c_str());
    if (fd < 0) return v;
    std::string tekst;
    (void)ridadeKaupa(fdLugeja(fd), [&](std::string_view rida) {
        const size_t tyhik = rida.find(' ');
        const std::string_view voti = rida.substr(0, tyhik);
        const std::string vaartus = tyhik == std::string_view::npos ? "" : puhas(rida.substr(tyhik + 1));
        if (voti == "URL") v.url = vaartus;
        if (voti == "ETag") v.etag = vaartus;
        if (voti == "Last-Modified") v.muudetud = vaartus;
        return true;
    });
    sulge(fd);
    return v;
}

Tulemus<> kirjutaValideerijad(const std::string& feed, const Valideerijad& v, Teated& t) {
    std::string s = "# bussiaeg-gtfs: mida server ütles failist " + feed + ", et küsida ainult uuemat\n";
    s += "URL " + v.url + "\n";
    if (!v.etag.empty()) s += "ETag " + v.etag + "\n";
    if (!v.muudetud.empty()) s += "Last-Modified " + v.muudetud + "\n";
    return kirjutaAsemele(valideerijateFail(feed), s, t);
}

// The copy's period, read without warnings: none when it cannot be read.
std::optional<Periood> koopiaPeriood(const std::string& feed, Paev* tana, Hetk nyyd) {
    std::string vaikne;
    Teated t{tekstiKirjutaja(vaikne), {}};
    t.vait = true;
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(feed);
    if (!f) return std::nullopt;
    Tulemus<Andmed> a = andmed(**f, t, true);
    if (!a) return std::nullopt;
    *tana = ::tana(a->kell, nyyd);
    Tulemus<Teenused> teen = teenused(**f, t, *tana);
    if (!teen) return std::nullopt;
    return periood(*a, *teen);
}

// Whether the two files hold the same bytes.
bool samadFailid(const std::string& a, const std::string& b) {
    const int x = ava(a.c_str());
    const int y = ava(b.c_str());
    bool samad = x >= 0 && y >= 0;
    const Lugeja lx = fdLugeja(x);
    const Lugeja ly = fdLugeja(y);
    std::vector<char> px(std::size_t{1} << 16), py(px.size());
    while (samad) {
        // Whole blocks from each: a regular file gives what is asked.
        std::ptrdiff_t nx = 0, ny = 0;
        for (std::ptrdiff_t r; nx < static_cast<std::ptrdiff_t>(px.size()) &&
                               (r = lx(px.data() + nx, px.size() - static_cast<std::size_t>(nx))) > 0;) {
            nx += r;
        }
        for (std::ptrdiff_t r; ny < static_cast<std::ptrdiff_t>(py.size()) &&
                               (r = ly(py.data() + ny, py.size() - static_cast<std::size_t>(ny))) > 0;) {
            ny += r;
        }
        samad = nx == ny && std::memcmp(px.data(), py.data(), static_cast<std::size_t>(nx)) == 0;
        if (nx == 0) break;
    }
    if (x >= 0) sulge(x);
    if (y >= 0) sulge(y);
    return samad;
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

// Whether s begins with eesliide (lower case ASCII), whatever the case of
// its letters: as header names and URL schemes are compared.
bool algab(std::string_view s, std::string_view eesliide) {
    if (s.size() < eesliide.size()) return false;
    for (std::size_t i = 0; i < eesliide.size(); ++i) {
        if (vaike(s[i]) != eesliide[i]) return false;
    }
    return true;
}

size_t paisest(char* baidid, size_t, size_t n, void* p) {
    auto& u = *static_cast<Ulekanne*>(p);
    const std::string_view rida(baidid, n);
    const auto on = [&](std::string_view nimi) { return algab(rida, nimi); };
    if (rida.substr(0, 5) == "HTTP/") u.saadud.etag.clear(), u.saadud.muudetud.clear();
    if (on("etag:")) u.saadud.etag = puhas(rida.substr(5));
    if (on("last-modified:")) u.saadud.muudetud = puhas(rida.substr(14));
    return n;
}

int edenemine(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& u = *static_cast<Ulekanne*>(p);
    u.katkestatud = u.asendus->katkestatud();
    return u.katkestatud ? 1 : 0;
}

// Why the body downloaded to tee is no feed to read, or nothing: what is
// wrong with it, or with which of its files.
std::optional<std::string> feediViga(const std::string& tee) {
    const auto pohjus = [&](const Viga& v) {
        std::string mis = v.mis.compare(0, tee.size(), tee) == 0 ? v.mis.substr(std::min(tee.size() + 1, v.mis.size()))
                                                                 : v.mis;
        return (mis.empty() ? "" : mis + ": ") + v.pohjus;
    };
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(tee);
    if (!f) return pohjus(f.viga());
    if (Tulemus<> k = kontrolliLiikmed(**f); !k) return pohjus(k.viga());
    const auto paisega = [&](const char* fail) -> std::optional<std::string> {
        Tulemus<AvatudTabel> a = avaTabel(**f, fail, {});
        if (!a) return pohjus(a.viga());
        if (a->tabel != Tabel::olemas) {
            return std::string(fail) + ": " + (a->tabel == Tabel::puudub ? "fail puudub" : "fail on tühi");
        }
        return std::nullopt;
    };
    for (const char* fail : {"agency.txt", "stops.txt", "routes.txt", "trips.txt", "stop_times.txt"}) {
        if (auto v = paisega(fail)) return v;
    }
    if (paisega("calendar.txt") && paisega("calendar_dates.txt")) {
        return std::string("calendar.txt ja calendar_dates.txt puuduvad mõlemad");
    }
    return std::nullopt;
}

// Why a refresh failed, when it did; uuenda turns it into a warning or a
// failure.
struct Tagasi {
    std::optional<std::string> miks;
    bool signaal = false;
};

// Fetches url, shown as nimi, into a file that replaces feed when the body
// is a whole feed and another than the copy.
Tagasi laadi(const std::string& feed, const std::string& url, const std::string& nimi, const Valideerijad* tingimused,
             Teated& t) {
    Tulemus<std::unique_ptr<Asendus>> a = Asendus::alusta(feed, t);
    if (!a) return {a.viga().pohjus};
    Ulekanne u;
    u.asendus = a->get();

    const std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) return {std::string("libcurl ei käivitu")};
    char viga[CURL_ERROR_SIZE] = {};
    const std::string agent = "bussiaeg-gtfs/" BUSSIAEG_VERSION;
    long ootus = 60;
    if (const char* s = std::getenv("BUSSIAEG_GTFS_OOTUS")) ootus = std::max(1L, std::strtol(s, nullptr, 10));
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
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, ootus);
    curl_easy_setopt(c.get(), CURLOPT_MAXFILESIZE_LARGE, kEnimBaite);
    curl_easy_setopt(c.get(), CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, paised.get());
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, viga);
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
    const CURLcode r = curl_easy_perform(c.get());
    if (u.katkestatud) return {std::string("katkestatud"), true};
    if (u.liigaSuur) return {std::string("feed on suurem kui 2 GiB")};
    if (u.kirjutusviga != 0) return {susteemiViga("ei saa kirjutada kausta", u.kirjutusviga)};
    if (r != CURLE_OK) {
        return {std::string(curl_easy_strerror(r)) + (*viga != '\0' ? std::string(" (") + viga + ")" : "")};
    }
    long olek = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &olek);
    if (olek == 304) {
        if (tingimused == nullptr) return {std::string("HTTP 304, kuigi päring ei esitanud tingimusi")};
        return {};  // the copy is the newest: it stays
    }
    if (olek != 200) return {"HTTP " + std::to_string(olek)};
    curl_off_t pikkus = -1;
    curl_easy_getinfo(c.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &pikkus);
    if (pikkus >= 0 && pikkus != u.kirjutatud) {
        return {"ülekanne katkes: " + std::to_string(u.kirjutatud) + " baiti " + std::to_string(pikkus) + "-st"};
    }
    if (::fsync((*a)->fd()) != 0) return {susteemiViga("ei saa kirjutada", errno)};
    if (std::optional<std::string> v = feediViga((*a)->ajutine())) return {*v};
    Valideerijad uued = u.saadud;
    uued.url = nimi;
    // A body the same as the copy: the copy stays, with what the server
    // now says of it.
    if (!samadFailid((*a)->ajutine(), feed)) {
        if (Tulemus<> p = (*a)->paigalda(); !p) return {p.viga().pohjus};
    }
    a->reset();
    if (Tulemus<> k = kirjutaValideerijad(feed, uued, t); !k) return {k.viga().pohjus};
    return {};
}

}  // namespace

std::string naidatav(const std::string& url) {
    const std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    char* s = nullptr;
    if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(u.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        curl_url_get(u.get(), CURLUPART_URL, &s, 0) == CURLUE_OK) {
        std::string r = s;
        curl_free(s);
        return kuvatav(r);
    }
    // No URL libcurl reads: whatever stands before an '@' after the scheme.
    const size_t skeem = url.find("://");
    const size_t at = url.find('@', skeem == std::string::npos ? 0 : skeem);
    if (at == std::string::npos || url.find('/', skeem == std::string::npos ? 0 : skeem + 3) < at) return kuvatav(url);
    return kuvatav(url.substr(0, skeem == std::string::npos ? 0 : skeem + 3) + url.substr(at + 1));
}

Tulemus<> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd, Teated& t) {
    // Here, not at every start: it sets up TLS, megabytes of it, and must
    // come before any thread, as it does here, before the feed is read.
    if (const CURLcode c = curl_global_init(CURL_GLOBAL_DEFAULT); c != CURLE_OK) {
        return vigane(feed, std::string("libcurl ei käivitu: ") + curl_easy_strerror(c));
    }
    Paev tana = 0;
    const std::optional<Periood> kehtib = koopiaPeriood(feed, &tana, nyyd);
    const Paev d = paev.value_or(tana);
    // Conditions only for a copy that covers the date, and for more than a
    // week, and of what the server said of this address.
    const Valideerijad v = loeValideerijad(feed);
    const std::string nimi = naidatav(url);
    const bool katab = kehtib && (!kehtib->alates || *kehtib->alates <= d) && (!kehtib->kuni || *kehtib->kuni - d >= 7);
    const bool tingimustega = katab && v.url == nimi && (!v.etag.empty() || !v.muudetud.empty());
    const Tagasi r = laadi(feed, url, nimi, tingimustega ? &v : nullptr, t);
    if (!r.miks) return korras;
    const std::string miks = "feedi ei saa aadressilt " + nimi + ": " + *r.miks;
    if (r.signaal || !kehtib) {
        struct stat st;
        return vigane(feed, miks + (::stat(feed.c_str(), &st) == 0 ? "; koopia ei ole loetav" : "; koopiat ei ole"));
    }
    t.hoiatus(feed + ": " + miks + "; plaan on tehtud olemasolevast koopiast, mis kehtib " + kuva(*kehtib));
    return korras;
}
