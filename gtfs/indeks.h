// Storage for the many small texts of a national feed: a trip_id or a stop's
// name costs its bytes and a few more, not a string object and a node each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Texts copied into large blocks that never move, so that views of them stay
// valid while the store lives.
class Varamu {
public:
    std::string_view lisa(std::string_view s) {
        if (s.empty()) return {};
        if (s.size() > vaba_) {
            // Blocks that grow to kPlokk: a small feed needs few bytes, and
            // a block is not zeroed, only written.
            jargmine_ = std::min(kPlokk, jargmine_ * 2);
            const std::size_t suurus = std::max(jargmine_, s.size());
            plokid_.push_back(std::unique_ptr<char[]>(new char[suurus]));
            koht_ = plokid_.back().get();
            vaba_ = suurus;
        }
        char* const p = koht_;
        std::copy(s.begin(), s.end(), p);
        koht_ += s.size();
        vaba_ -= s.size();
        return {p, s.size()};
    }

private:
    static constexpr std::size_t kPlokk = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> plokid_;
    char* koht_ = nullptr;
    std::size_t vaba_ = 0;
    std::size_t jargmine_ = 2048;  // half the next block's size
};

// Texts numbered 0, 1, ... in the order added, found by an open hash table
// that holds only the numbers.
class Indeks {
public:
    // The number of s, and whether it is new.
    std::pair<uint32_t, bool> lisa(std::string_view s) {
        if (2 * (nimed_.size() + 1) > tabel_.size()) kasva();
        const std::size_t h = rasi(s);
        std::size_t j = h & (tabel_.size() - 1);
        for (; tabel_[j] != 0; j = (j + 1) & (tabel_.size() - 1)) {
            const uint32_t i = tabel_[j] - 1;
            if (rasid_[i] == static_cast<uint32_t>(h) && nimed_[i] == s) return {i, false};
        }
        nimed_.push_back(varamu_.lisa(s));
        rasid_.push_back(static_cast<uint32_t>(h));
        tabel_[j] = static_cast<uint32_t>(nimed_.size());
        return {tabel_[j] - 1, true};
    }

    std::optional<uint32_t> leia(std::string_view s) const {
        if (tabel_.empty()) return std::nullopt;
        const std::size_t h = rasi(s);
        for (std::size_t j = h & (tabel_.size() - 1); tabel_[j] != 0; j = (j + 1) & (tabel_.size() - 1)) {
            const uint32_t i = tabel_[j] - 1;
            if (rasid_[i] == static_cast<uint32_t>(h) && nimed_[i] == s) return i;
        }
        return std::nullopt;
    }

    std::string_view operator[](uint32_t i) const { return nimed_[i]; }
    std::size_t size() const { return nimed_.size(); }

private:
    static std::size_t rasi(std::string_view s) { return std::hash<std::string_view>()(s); }

    void kasva() {
        tabel_.assign(std::max<std::size_t>(16, tabel_.size() * 2), 0);
        for (std::size_t i = 0; i < nimed_.size(); ++i) {
            std::size_t j = rasid_[i] & (tabel_.size() - 1);
            while (tabel_[j] != 0) j = (j + 1) & (tabel_.size() - 1);
            tabel_[j] = static_cast<uint32_t>(i + 1);
        }
    }

    Varamu varamu_;
    std::vector<std::string_view> nimed_;
    std::vector<uint32_t> rasid_;  // the low bits of each text's hash, which the table's places take
    std::vector<uint32_t> tabel_;  // 0 for a free place, else the number + 1
};
