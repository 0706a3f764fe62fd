// The cost of a batch's files beside their floor, measured in one run: the
// timetables of a folder (a --koik's) written again, over the files of the
// same names, into two folders of one disk, alternately, by Kaustad and
// Kogum and by the least that writing them durably together takes: for
// each a temporary file made, written and closed relative to the folder,
// one syncfs, each renamed over its file, one fsync of the folder.
//
//     bussiaeg_kogum FROM WORK [RUNS] [--uued]
//     bussiaeg_kogum FROM WORK --pohi
//
// prints the best of RUNS (5) of each, in seconds and per file, and their
// ratio. With --uued the files are new ones, as on a first night: those of
// the run before are removed before each, untimed. WORK must not exist; it
// is left with both folders. With --pohi it writes them once by the floor
// into the folder WORK, over those of the run before (made first, untimed,
// where WORK does not exist), and prints the seconds it took: for a
// benchmark that times the floor alternately with runs of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <utility>
#include <vector>

#include "kogum.h"
#include "kanal.h"
#include "teated.h"

namespace {

using Failid = std::vector<std::pair<std::string, std::string>>;  // names and bytes

Failid loe(const std::string& kaust) {
    Failid r;
    DIR* d = ::opendir(kaust.c_str());
    if (d == nullptr) return r;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string s;
        const int fd = ::open((kaust + "/" + e->d_name).c_str(), O_RDONLY);
        char b[1 << 16];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, b, sizeof b)) > 0;) s.append(b, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
        r.emplace_back(e->d_name, std::move(s));
    }
    ::closedir(d);
    std::sort(r.begin(), r.end());
    return r;
}

// The temporary file's name of the i-th file, as long as a batch's.
std::string ajutine(const std::string& nimi, std::size_t i) {
    char n[16];
    std::snprintf(n, sizeof n, "%06zu", i);
    return "." + nimi + ".bussiaeg-gtfs-kogum-AAAAAA-" + n + ".uus";
}

bool pohi(const std::string& kaust, const Failid& failid) {
    const int k = ::open(kaust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (k < 0) return false;
    for (std::size_t i = 0; i < failid.size(); ++i) {
        const auto& [nimi, tekst] = failid[i];
        const std::string ajutine = ::ajutine(nimi, i);
        const int fd = ::openat(k, ajutine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, tekst.data(), tekst.size()) != static_cast<ssize_t>(tekst.size()) || ::close(fd) != 0) {
            return false;
        }
    }
    if (::syncfs(k) != 0) return false;
    for (std::size_t i = 0; i < failid.size(); ++i) {
        if (::renameat(k, ajutine(failid[i].first, i).c_str(), k, failid[i].first.c_str()) != 0) return false;
    }
    const bool hea = ::fsync(k) == 0;
    ::close(k);
    return hea;
}

bool kogum(const std::string& kaust, const Failid& failid) {
    std::string teated;
    Teated t{tekstiKirjutaja(teated), {}};
    Kaustad kaustad(t);
    Tulemus<std::size_t> k = kaustad.ava(kaust + "/", false);
    if (!k) return false;
    Kogum g(kaustad);
    for (const auto& [nimi, tekst] : failid) {
        if (!g.lisa(*k, nimi, kaust + "/" + nimi, tekst)) return false;
    }
    const Kogum::Paigutus p = g.paigalda();
    return p.vead.empty() && p.paigas == failid.size() && teated.empty();
}

// Removes the files of the run before, untimed.
void tyhjenda(const std::string& kaust, const Failid& failid) {
    for (const auto& [nimi, _] : failid) ::unlink((kaust + "/" + nimi).c_str());
    ::sync();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bussiaeg_kogum FROM WORK [RUNS]\n");
        return 2;
    }
    const Failid failid = loe(argv[1]);
    const std::string work = argv[2];
    if (argc == 4 && std::string(argv[3]) == "--pohi") {
        if (failid.empty() || ((::mkdir(work.c_str(), 0777) == 0 || errno != EEXIST) && !pohi(work, failid))) {
            std::fprintf(stderr, "bussiaeg_kogum: cannot lay out %s from %s\n", work.c_str(), argv[1]);
            return 1;
        }
        const auto algus = std::chrono::steady_clock::now();
        if (!pohi(work, failid)) {
            std::fprintf(stderr, "bussiaeg_kogum: a write failed\n");
            return 1;
        }
        std::printf("%zu files: floor %.3f s\n", failid.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - algus).count());
        return 0;
    }
    const int kordi = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const bool uued = argc > 4 && std::string(argv[4]) == "--uued";
    const std::string a = work + "/kogum", b = work + "/pohi";
    if (failid.empty() || ::mkdir(work.c_str(), 0777) != 0 || ::mkdir(a.c_str(), 0777) != 0 ||
        ::mkdir(b.c_str(), 0777) != 0 || !pohi(a, failid) || !pohi(b, failid)) {
        std::fprintf(stderr, "bussiaeg_kogum: cannot lay out %s from %s\n", work.c_str(), argv[1]);
        return 1;
    }
    double parim[2] = {1e9, 1e9};
    for (int i = 0; i < kordi; ++i) {
        // Each first in turn: what one leaves the disk doing, the other
        // meets as often.
        for (int jj = 0; jj < 2; ++jj) {
            const int j = (i + jj) % 2;
            if (uued) tyhjenda(j == 0 ? b : a, failid);
            const auto algus = std::chrono::steady_clock::now();
            if (!(j == 0 ? pohi(b, failid) : kogum(a, failid))) {
                std::fprintf(stderr, "bussiaeg_kogum: a write failed\n");
                return 1;
            }
            parim[j] = std::min(parim[j], std::chrono::duration<double>(std::chrono::steady_clock::now() - algus).count());
        }
    }
    std::printf("%zu %s files: floor %.3f s (%.1f us a file), Kogum %.3f s (%.1f us a file), ratio %.3f\n", failid.size(),
                uued ? "new" : "replaced",
                parim[0], parim[0] * 1e6 / static_cast<double>(failid.size()), parim[1],
                parim[1] * 1e6 / static_cast<double>(failid.size()), parim[1] / parim[0]);
    return 0;
}
