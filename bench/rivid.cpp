// A floor of gtfs.py --many: the least a pass over every row of
// stop_times.txt does for every stop at once. The member is inflated ahead
// on a thread of its own as the importer inflates it (Ennakko, ISA-L, its
// CRC checked), and of each row the other thread reads its stop_id and
// departure_time, found by the masks of its line ends and commas (skann.h),
// hashes the stop_id into a table of the stops, and keeps the stop's number
// and the minute, eight bytes a row. No quote, no CR but a line end's and no
// blank around a field is looked for: the benchmark's feeds have none where
// these two columns lie.
//
//     bussiaeg_rivid FEED.zip
//
// prints the rows, the stops and the departures kept.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ette.h"
#include "feed.h"
#include "rasi.h"
#include "skann.h"

namespace {

// The stops by their ids: open addressing, the ids back to back.
class Peatused {
public:
    Peatused() : kohad_(1 << 16, 0) {}

    uint32_t leia(std::string_view id) {
        // The hash's high bits: its low ones are those of the id's first bytes.
        for (std::size_t i = otsteRasi(id) >> nihe_;; i = (i + 1) & (kohad_.size() - 1)) {
            const uint32_t k = kohad_[i];
            if (k == 0) return lisa(i, id);
            const auto [algus, pikkus] = idd_[k - 1];
            if (pikkus == id.size() && std::memcmp(baidid_.data() + algus, id.data(), id.size()) == 0) return k - 1;
        }
    }
    std::size_t size() const { return idd_.size(); }

private:
    uint32_t lisa(std::size_t i, std::string_view id) {
        idd_.push_back({static_cast<uint32_t>(baidid_.size()), static_cast<uint32_t>(id.size())});
        baidid_.append(id);
        kohad_[i] = static_cast<uint32_t>(idd_.size());
        if (idd_.size() * 2 > kohad_.size()) kasvata();
        return static_cast<uint32_t>(idd_.size() - 1);
    }
    void kasvata() {
        std::vector<uint32_t> uus(kohad_.size() * 2, 0);
        for (uint32_t k = 1; k <= idd_.size(); ++k) {
            const std::string_view id(baidid_.data() + idd_[k - 1].first, idd_[k - 1].second);
            std::size_t i = otsteRasi(id) >> (nihe_ - 1);
            while (uus[i] != 0) i = (i + 1) & (uus.size() - 1);
            uus[i] = k;
        }
        kohad_.swap(uus);
        --nihe_;
    }

    std::vector<uint32_t> kohad_;  // the number of the stop + 1, or 0
    unsigned nihe_ = 64 - 16;      // of a hash, to its place in kohad_
    std::vector<std::pair<uint32_t, uint32_t>> idd_;
    std::string baidid_;
};

struct Valjumine {
    uint32_t peatus;
    int32_t minut;
};

// H:MM:SS as the minute of the day, or -1.
int32_t minut(std::string_view s) {
    const std::size_t koolon = s.find(':');
    if (koolon == std::string_view::npos || s.size() < koolon + 3) return -1;
    int32_t h = 0;
    for (std::size_t i = 0; i < koolon; ++i) h = h * 10 + (s[i] - '0');
    return h * 60 + (s[koolon + 1] - '0') * 10 + (s[koolon + 2] - '0');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bussiaeg_rivid FEED.zip\n");
        return 2;
    }
    Tulemus<std::unique_ptr<Feed>> f = avaFeed(argv[1]);
    if (!f) return 1;
    Tulemus<std::optional<Lugeja>> l = avaFail(**f, "stop_times.txt");
    if (!l || !*l) return 1;
    Ennakko ette(std::move(**l));
    const Tase tase = parimTase();
    std::vector<Maskid> m(Ennakko::kPlokk / 64 + Ennakko::kEes / 64 + 2);
    Peatused peatused;
    std::vector<Valjumine> valjumised;
    std::size_t ridu = 0;
    // The columns of stop_id and departure_time, from the header, and the
    // larger: past it a row's commas are not looked at.
    std::size_t peatusVeerg = SIZE_MAX, aegVeerg = SIZE_MAX, sygavus = 0;
    bool paises = true;
    std::size_t jaak = 0;  // of the block before, the line it cut, kept before the next
    char* eelmine = nullptr;
    for (char* p; ;) {
        const std::ptrdiff_t n = ette.anna(p);
        if (n < 0) return 1;
        if (n == 0) break;
        if (jaak > Ennakko::kEes) return 1;  // a line of 64 KiB: none in the benchmark's feeds
        std::memcpy(p - jaak, eelmine, jaak);
        char* const d = p - jaak;
        const std::size_t pikkus = jaak + static_cast<std::size_t>(n);
        const std::size_t plokke = (pikkus + 63) / 64;
        maskid(tase, d, plokke, m.data());
        // The row's fields by their commas, each row at its LF.
        std::size_t valju = 0;
        const char* algused[3];  // of the row, of its stop_id and its departure_time
        const char* lopud[2];
        const auto alusta = [&](const char* a) {
            algused[0] = a;
            algused[1] = peatusVeerg == 0 ? a : nullptr;
            algused[2] = aegVeerg == 0 ? a : nullptr;
            lopud[0] = lopud[1] = nullptr;
            valju = 0;
        };
        alusta(d);
        std::size_t viimane = 0;  // past the last LF
        for (std::size_t j = 0; j < plokke; ++j) {
            const uint64_t jarel = pikkus - j * 64 >= 64 ? ~uint64_t{0} : (uint64_t{1} << (pikkus - j * 64)) - 1;
            uint64_t bitid = (m[j].lf | m[j].koma) & jarel;
            for (; bitid != 0; bitid &= bitid - 1) {
                const std::size_t i = j * 64 + static_cast<unsigned>(__builtin_ctzll(bitid));
                const char* const q = d + i;
                if (*q == ',') {
                    if (valju < sygavus) {
                        if (valju == peatusVeerg) lopud[0] = q;
                        if (valju == aegVeerg) lopud[1] = q;
                        ++valju;
                        if (valju == peatusVeerg) algused[1] = q + 1;
                        if (valju == aegVeerg) algused[2] = q + 1;
                    }
                    continue;
                }
                const char* e = q > algused[0] && q[-1] == '\r' ? q - 1 : q;
                if (valju == peatusVeerg) lopud[0] = e;
                if (valju == aegVeerg) lopud[1] = e;
                if (paises) {
                    // The header: the columns by their names.
                    std::size_t k = 0;
                    for (const char* a = algused[0]; a <= e; ++k) {
                        const char* b = static_cast<const char*>(std::memchr(a, ',', static_cast<std::size_t>(e - a)));
                        if (b == nullptr) b = e;
                        const std::string_view nimi(a, static_cast<std::size_t>(b - a));
                        if (nimi == "stop_id") peatusVeerg = k;
                        if (nimi == "departure_time") aegVeerg = k;
                        a = b + 1;
                    }
                    if (peatusVeerg == SIZE_MAX || aegVeerg == SIZE_MAX) return 1;
                    sygavus = std::max(peatusVeerg, aegVeerg) + 1;
                    paises = false;
                } else if (lopud[0] != nullptr && lopud[1] != nullptr) {
                    const std::string_view id(algused[1], static_cast<std::size_t>(lopud[0] - algused[1]));
                    const std::string_view aeg(algused[2], static_cast<std::size_t>(lopud[1] - algused[2]));
                    const uint32_t s = peatused.leia(id);
                    valjumised.push_back({s, minut(aeg)});
                    ++ridu;
                }
                alusta(q + 1);
                viimane = i + 1;
            }
        }
        jaak = pikkus - viimane;
        eelmine = d + viimane;
    }
    std::printf("%zu rows, %zu stops, %zu departures\n", ridu, peatused.size(), valjumised.size());
    return 0;
}
