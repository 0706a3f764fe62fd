// The ring of the runs of rows of the trips kept, by which a trip found
// apart is read again from memory and not from the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The runs of the trips kept, as their bytes, for as long as a ring of
// kBaite holds them: a trip found to stop where asked whose rows lie apart
// has its runs read again from here, not from the file. Made once the
// first trip kept is seen a second time: a feed whose rows are together
// costs nothing of it.
class Rengas {
public:
    static constexpr std::size_t kBaite = std::size_t{8} << 20;

    Rengas() : baidid_(kBaite) {}

    // Keeps the run of trip matk, its bytes b from line rida; one longer
    // than the ring is let go, and the trip's runs with it.
    void lisa(uint32_t matk, std::string_view b, long rida) {
        if (b.size() > kBaite) {
            kaota(matk);
            return;
        }
        while (!jooksud_.empty() && kirjutatud_ + b.size() - jooksud_.front().algus > kBaite) vabasta();
        const std::size_t kus = kirjutatud_ % kBaite;
        const std::size_t esimene = std::min(b.size(), kBaite - kus);
        std::memcpy(baidid_.data() + kus, b.data(), esimene);
        std::memcpy(baidid_.data(), b.data() + esimene, b.size() - esimene);
        auto [j, uus] = matkad_.try_emplace(matk, Matkal{kPole, 0});
        jooksud_.push_back({kirjutatud_, static_cast<uint32_t>(b.size()), matk, rida, j->second.viimane});
        j->second = {esimeneJooks_ + jooksud_.size() - 1, j->second.jookse + 1};
        kirjutatud_ += b.size();
    }

    // A run of matk not kept: its runs are no longer all here.
    void kaota(uint32_t matk) { matkad_[matk] = {kPole, 0}; }

    // Whether the ring holds all jookse runs of matk.
    bool koik(uint32_t matk, uint32_t jookse) const {
        const auto j = matkad_.find(matk);
        return j != matkad_.end() && j->second.jookse == jookse && j->second.viimane != kPole;
    }

    // Calls f(bytes, line) for each run of matk it holds, in the file's
    // order, and forgets them.
    template <typename F>
    void loe(uint32_t matk, F&& f) {
        const auto j = matkad_.find(matk);
        if (j == matkad_.end()) return;
        std::vector<uint64_t> jarjest;
        for (uint64_t i = j->second.viimane; i != kPole; i = jooksud_[i - esimeneJooks_].eelmine) jarjest.push_back(i);
        matkad_.erase(j);
        std::string koos;  // a run across the ring's end, whole
        for (auto i = jarjest.rbegin(); i != jarjest.rend(); ++i) {
            const Jooks& r = jooksud_[*i - esimeneJooks_];
            const std::size_t kus = r.algus % kBaite;
            if (kus + r.pikkus <= kBaite) {
                f(std::string_view(baidid_.data() + kus, r.pikkus), r.rida);
                continue;
            }
            koos.assign(baidid_.data() + kus, kBaite - kus);
            koos.append(baidid_.data(), r.pikkus - koos.size());
            f(std::string_view(koos), r.rida);
        }
    }

private:
    static constexpr uint64_t kPole = UINT64_MAX;
    struct Jooks {
        uint64_t algus;    // in the bytes written
        uint32_t pikkus;
        uint32_t matk;
        long rida;
        uint64_t eelmine;  // the trip's run before, by its number, or kPole
    };
    struct Matkal {
        uint64_t viimane;  // its last run's number, or kPole once a run of it is let go
        uint32_t jookse;   // its runs kept
    };

    // The oldest run let go, and its trip's runs with it.
    void vabasta() {
        const Jooks& r = jooksud_.front();
        const auto j = matkad_.find(r.matk);
        if (j != matkad_.end()) j->second = {kPole, 0};
        jooksud_.pop_front();
        ++esimeneJooks_;
    }

    std::vector<char> baidid_;
    uint64_t kirjutatud_ = 0;
    std::deque<Jooks> jooksud_;
    uint64_t esimeneJooks_ = 0;  // the number of jooksud_.front()
    std::unordered_map<uint32_t, Matkal> matkad_;
};
