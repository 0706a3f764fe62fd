#include "teed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace {

// The names of a path, in order; empty ones and "." left out.
std::deque<std::string> nimed(const std::string& tee) {
    std::deque<std::string> r;
    for (std::size_t i = 0; i <= tee.size();) {
        const std::size_t j = std::min(tee.find('/', i), tee.size());
        if (j > i && tee.compare(i, j - i, ".") != 0) r.emplace_back(tee, i, j - i);
        i = j + 1;
    }
    return r;
}

// The names joined by '/', after alku ("/" or "").
std::string liida(const std::string& alku, const std::vector<std::string>& osad) {
    std::string r = alku;
    for (const std::string& o : osad) r += (r.empty() || r.back() == '/' ? "" : "/") + o;
    return r;
}

// What a link at tee names; none when it cannot be read.
std::optional<std::string> viide(const std::string& tee, off_t suurus) {
    std::string s(static_cast<std::size_t>(suurus > 0 ? suurus : 255) + 1, '\0');
    const ssize_t n = ::readlink(tee.c_str(), s.data(), s.size());
    if (n < 0 || static_cast<std::size_t>(n) >= s.size()) return std::nullopt;
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// The walk of a path: the folders that are there, as the system goes
// through them, then the names that are not there yet.
struct Kaik {
    std::string algus;               // "/" for a path from the root, else ""
    std::vector<std::string> olemas;  // folders that are there, from algus; ".." only at the front
    std::vector<std::string> puudu;   // names below them that are not there
    std::optional<std::pair<dev_t, ino_t>> fail;
    bool kaustLopus = false;  // the path ends at a folder that is there
    int viga = 0;
    int lingid = 0;

    std::string kaustaTee() const { return liida(algus, olemas); }

    void yles() {
        if (!puudu.empty()) {
            puudu.pop_back();
        } else if (!olemas.empty() && olemas.back() != "..") {
            olemas.pop_back();  // a folder that is there: its ".." is where it lies
        } else if (algus.empty()) {
            olemas.push_back("..");
        }
    }

    // One name of the path, the rest of it waiting in osad.
    void samm(const std::string& o, std::deque<std::string>& osad) {
        kaustLopus = false;
        if (o == "..") return yles();
        if (!puudu.empty() || viga != 0) {
            puudu.push_back(o);
            return;
        }
        const std::string p = liida(algus, olemas) + (olemas.empty() ? "" : "/") + o;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) viga = errno;
            puudu.push_back(o);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            const std::optional<std::string> s = viide(p, st.st_size);
            if (!s || ++lingid > 40) {
                viga = s ? ELOOP : errno;
                puudu.push_back(o);
                return;
            }
            std::deque<std::string> uued = nimed(*s);
            osad.insert(osad.begin(), uued.begin(), uued.end());
            if (!s->empty() && s->front() == '/') {
                algus = "/";
                olemas.clear();
            }
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            olemas.push_back(o);
            kaustLopus = true;
            return;
        }
        // A file: the path's last name, or one no path goes on through.
        if (!osad.empty()) viga = ENOTDIR;
        puudu.push_back(o);
        if (osad.empty()) fail = std::make_pair(st.st_dev, st.st_ino);
    }
};

}  // namespace

Tee lahenda(const std::string& tee) {
    Kaik k;
    k.algus = !tee.empty() && tee.front() == '/' ? "/" : "";
    for (std::deque<std::string> osad = nimed(tee); !osad.empty();) {
        const std::string o = std::move(osad.front());
        osad.pop_front();
        k.samm(o, osad);
    }
    Tee r;
    r.viga = k.viga;
    r.fail = k.fail;
    const std::string olemas = k.kaustaTee();
    struct stat st;
    if (::stat(olemas.empty() ? "." : olemas.c_str(), &st) == 0) {
        r.dev = st.st_dev;
        r.ino = st.st_ino;
    }
    r.alla = liida("", k.puudu);
    // A path that ends at a folder names no file; nor does one that ends
    // in ".." of a folder not there yet.
    std::vector<std::string> kaust = k.olemas;
    if (!k.kaustLopus && !k.puudu.empty() && !tee.empty() && tee.back() != '/') {
        kaust.insert(kaust.end(), k.puudu.begin(), k.puudu.end() - 1);
        r.nimi = k.puudu.back();
    } else {
        kaust.insert(kaust.end(), k.puudu.begin(), k.puudu.end());
    }
    r.kaust = liida(k.algus, kaust);
    if (!r.kaust.empty() && r.kaust.back() != '/') r.kaust += '/';
    return r;
}

bool sama(const Tee& a, const Tee& b) {
    return a.voti() == b.voti() || (a.fail && a.fail == b.fail);
}

bool kaustas(const Tee& a, const Tee& k) {
    const std::size_t kaldkriips = a.alla.rfind('/');
    const std::string_view osa =
        kaldkriips == std::string::npos ? std::string_view() : std::string_view(a.alla).substr(0, kaldkriips);
    return !a.nimi.empty() && a.dev == k.dev && a.ino == k.ino && osa == k.alla;
}

std::optional<std::string> Kaitstud::kes(const Tee& t) const {
    if (t.nimi.empty()) return std::nullopt;
    for (const Oma& o : omad_) {
        if (!o.sobib && sama(t, o.t)) return o.tee;
        if (o.sobib && ::kaustas(t, o.t) && o.sobib(t.nimi)) return o.tee + t.nimi;
    }
    return std::nullopt;
}

std::optional<std::string> Kaitstud::kaustas(const Tee& k, const std::function<bool(std::string_view)>& sobib) const {
    for (const Oma& o : omad_) {
        if (!o.sobib && ::kaustas(o.t, k) && sobib(o.t.nimi)) return o.tee;
    }
    return std::nullopt;
}
