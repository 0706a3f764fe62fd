// Storage for the many small texts of a national feed: a trip_id or a stop's
// name costs its bytes and a few more, not a string object and a node each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rasi.h"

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
// whose places hold each number with the low bits of its text's hash: a
// probe reads one place, and a text only when its hash matches, so that a
// look-up in a table of a national feed's trips costs one miss of the cache
// where it would cost three. The hash is keyed (rasi.h): ids written to
// collide cost what any ids do.
class Indeks {
public:
    // The number of s, and whether it is new.
    std::pair<uint32_t, bool> lisa(std::string_view s) {
        if (2 * (nimed_.size() + 1) > tabel_.size()) kasva();
        const auto h = static_cast<uint32_t>(rasi_(s));
        const std::size_t j = paik(h, s);
        if (tabel_[j] != 0) return {number(tabel_[j]), false};
        nimed_.push_back(varamu_.lisa(s));
        const auto i = static_cast<uint32_t>(nimed_.size() - 1);
        tabel_[j] = koht(i, h);
        return {i, true};
    }

    std::optional<uint32_t> leia(std::string_view s) const {
        if (tabel_.empty()) return std::nullopt;
        const std::size_t j = paik(static_cast<uint32_t>(rasi_(s)), s);
        if (tabel_[j] == 0) return std::nullopt;
        return number(tabel_[j]);
    }

    // Many texts at once, as a national feed's trips come: each added as
    // the next number, unlooked-for, and then all tabled by koonda(), which
    // fetches each one's place ahead, so that a text costs no miss of the
    // cache. Nothing may look for a text between the two.
    void lisaHiljem(std::string_view s) { nimed_.push_back(varamu_.lisa(s)); }
    // Tables every text added, and of two alike keeps the first: the
    // numbers of the later ones, in order, which are dropped, the numbers
    // after each closing up.
    std::vector<uint32_t> koonda();

    std::string_view operator[](uint32_t i) const { return nimed_[i]; }
    std::size_t size() const { return nimed_.size(); }

private:
    // A place: 0 when free, else the hash's low bits above the number + 1.
    static uint64_t koht(uint32_t i, uint32_t h) { return uint64_t{h} << 32 | (uint64_t{i} + 1); }
    static uint32_t number(uint64_t koht) { return static_cast<uint32_t>(koht) - 1; }
    static uint32_t rasiOsa(uint64_t koht) { return static_cast<uint32_t>(koht >> 32); }

    // The place of s, of hash h: the one that holds it, else the free one
    // where it would go.
    std::size_t paik(uint32_t h, std::string_view s) const {
        std::size_t j = h & (tabel_.size() - 1);
        while (tabel_[j] != 0 && (rasiOsa(tabel_[j]) != h || nimed_[number(tabel_[j])] != s)) {
            j = (j + 1) & (tabel_.size() - 1);
        }
        return j;
    }

    static std::size_t suurus(std::size_t n) {
        std::size_t r = 16;
        while (2 * (n + 1) > r) r *= 2;
        return r;
    }

    void kasva() {
        std::vector<uint64_t> vana = std::move(tabel_);
        tabel_.assign(std::max<std::size_t>(16, vana.size() * 2), 0);
        for (const uint64_t k : vana) {
            if (k == 0) continue;
            std::size_t j = rasiOsa(k) & (tabel_.size() - 1);
            while (tabel_[j] != 0) j = (j + 1) & (tabel_.size() - 1);
            tabel_[j] = k;
        }
    }

    Rasi rasi_;
    Varamu varamu_;
    std::vector<std::string_view> nimed_;
    std::vector<uint64_t> tabel_;
};

inline std::vector<uint32_t> Indeks::koonda() {
    const std::size_t n = nimed_.size();
    tabel_.assign(suurus(n), 0);
    const std::size_t mask = tabel_.size() - 1;  // for the places fetched ahead
    std::vector<uint32_t> rasid(n);
    for (std::size_t i = 0; i < n; ++i) rasid[i] = static_cast<uint32_t>(rasi_(nimed_[i]));
    // Places fetched this far ahead are there by the time they are probed.
    constexpr std::size_t kEtte = 16;
    std::vector<uint32_t> kaksikud;
    std::size_t uus = 0;  // the number the next text gets
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kEtte < n) __builtin_prefetch(&tabel_[rasid[i + kEtte] & mask], 1);
        const uint32_t h = rasid[i];
        // The texts before it are at their new numbers, below uus.
        const std::size_t j = paik(h, nimed_[i]);
        if (tabel_[j] != 0) {
            kaksikud.push_back(static_cast<uint32_t>(i));
            continue;
        }
        nimed_[uus] = nimed_[i];
        tabel_[j] = koht(static_cast<uint32_t>(uus), h);
        ++uus;
    }
    nimed_.resize(uus);
    return kaksikud;
}

