// Storage for the many small texts of a national feed: a trip_id or a stop's
// name costs its bytes and a few more, not a string object and a node each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rasi.h"

// Texts copied into large blocks that never move, so that views of them stay
// valid while the store lives; each also found again by a place of eight
// bytes, half what a view costs, for a table of millions of them.
class Varamu {
public:
    // Where a text lies: its block, where it begins in it, and its length.
    using Koht = uint64_t;

    Koht pane(std::string_view s) {
        if (s.empty()) return 0;
        const Koht k = varu(s.size());
        std::copy(s.begin(), s.end(), const_cast<char*>((*this)[k].data()));
        return k;
    }

    // A place of n bytes, not empty, for the caller to write.
    Koht varu(std::size_t n) {
        if (n > vaba_) {
            // A block is not zeroed, only written: the pages not reached
            // cost nothing. A text longer than a block has one of its own.
            const std::size_t suurus = std::max(kPlokk, n);
            plokid_.push_back(std::unique_ptr<char[]>(new char[suurus]));
            if (n >= kPikk) suured_.push_back({plokid_.size() - 1, n});
            koht_ = 0;
            vaba_ = suurus;
        }
        const std::size_t plokk = plokid_.size() - 1;
        const Koht k = Koht{plokk} << 41 | Koht{koht_} << 21 | std::min<Koht>(n, kPikk);
        koht_ += n;
        vaba_ -= n;
        return k;
    }

    std::string_view operator[](Koht k) const {
        std::size_t n = k & kPikk;
        if (n == 0) return {};
        const std::size_t plokk = k >> 41;
        if (n == kPikk) {
            n = std::find_if(suured_.begin(), suured_.end(), [&](const auto& p) { return p.first == plokk; })->second;
        }
        return {plokid_[plokk].get() + (k >> 21 & (kPlokk - 1)), n};
    }

    std::string_view lisa(std::string_view s) { return (*this)[pane(s)]; }

private:
    static constexpr std::size_t kPlokk = std::size_t{1} << 20;  // as the 20 bits of a place in it
    static constexpr Koht kPikk = (Koht{1} << 21) - 1;           // a length of this or more: in suured_
    std::vector<std::unique_ptr<char[]>> plokid_;
    std::vector<std::pair<std::size_t, std::size_t>> suured_;  // blocks of one text that long, and its length
    std::size_t koht_ = 0;
    std::size_t vaba_ = 0;
};

// Texts in the order added, each in its bytes and the eight of its place:
// a national feed's route names, say.
class Nimistu {
public:
    void push_back(std::string_view s) { kohad_.push_back(varamu_.pane(s)); }
    std::string_view operator[](std::size_t i) const { return varamu_[kohad_[i]]; }
    std::size_t size() const { return kohad_.size(); }

private:
    Varamu varamu_;
    std::vector<Varamu::Koht> kohad_;
};

// Texts numbered 0, 1, ... in the order added, found by an open hash table
// whose places hold each number with the low bits of its text's hash: a
// probe reads one place, and a text only when its hash matches, so that a
// look-up in a table of a national feed's trips costs one miss of the cache
// where it would cost three. The hash is keyed (rasi.h): ids written to
// collide cost what any ids do. A text costs its bytes, eight for its place
// and nine to eighteen of the table, filled to seven eighths at most: a
// probe that finds a text reads about three places, one line of the cache,
// and most that find none are told so by the sieve.
class Indeks {
public:
    // The number of s, and whether it is new.
    std::pair<uint32_t, bool> lisa(std::string_view s) {
        if (8 * (nimed_.size() + 1) > 7 * tabel_.size()) kasva();
        const auto h = static_cast<uint32_t>(rasi_(s));
        const std::size_t j = paik(h, s);
        if (tabel_[j] != 0) return {number(tabel_[j]), false};
        nimed_.push_back(varamu_.pane(s));
        const auto i = static_cast<uint32_t>(nimed_.size() - 1);
        tabel_[j] = koht(i, h);
        if (!soel_.empty()) {
            if (nimed_.size() > soel_.size()) {
                teeSoel();
            } else {
                sirvi(s);
            }
        }
        return {i, true};
    }

    std::optional<uint32_t> leia(std::string_view s) const {
        if (tabel_.empty()) return std::nullopt;
        if (!soel_.empty()) {
            const uint64_t b = soelaBitt(s);
            if ((soel_[b >> 3] >> (b & 7) & 1) == 0) return std::nullopt;
        }
        const std::size_t j = paik(static_cast<uint32_t>(rasi_(s)), s);
        if (tabel_[j] == 0) return std::nullopt;
        return number(tabel_[j]);
    }

    // Many texts at once, as a national feed's trips come: each added as
    // the next number, unlooked-for, and then all tabled by koonda(), which
    // fetches each one's place ahead, so that a text costs no miss of the
    // cache. Nothing may look for a text between the two.
    void lisaHiljem(std::string_view s) { nimed_.push_back(varamu_.pane(s)); }
    // Tables every text added, and of two alike keeps the first: the
    // numbers of the later ones, in order, which are dropped, the numbers
    // after each closing up. Then a text that is none of them is mostly
    // told so by a bit of a sieve of a byte a text, which stays in the
    // cache where the table does not: rows of a trip not kept ask.
    std::vector<uint32_t> koonda();
    // Makes that sieve now, of the texts added, and keeps it as more are:
    // for a table asked far more often for texts it lacks than it is added
    // to, as a calendar's services near the date are by its rows.
    void teeSoel() {
        std::size_t baite = 16;
        while (baite < nimed_.size()) baite *= 2;
        soel_.assign(baite, 0);
        for (uint32_t i = 0; i < nimed_.size(); ++i) sirvi((*this)[i]);
    }

    std::string_view operator[](uint32_t i) const { return varamu_[nimed_[i]]; }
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
        while (tabel_[j] != 0 && (rasiOsa(tabel_[j]) != h || (*this)[number(tabel_[j])] != s)) {
            j = (j + 1) & (tabel_.size() - 1);
        }
        return j;
    }

    static std::size_t suurus(std::size_t n) {
        std::size_t r = 16;
        while (8 * (n + 1) > 7 * r) r *= 2;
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

    // The sieve's bit of s, by a hash of its ends that is not keyed: ids
    // written to share bits cost only the table's look-up.
    uint64_t soelaBitt(std::string_view s) const { return otsteRasi(s) >> 32 & (soel_.size() * 8 - 1); }
    void sirvi(std::string_view s) {
        const uint64_t b = soelaBitt(s);
        soel_[b >> 3] = static_cast<uint8_t>(soel_[b >> 3] | 1u << (b & 7));
    }

    Rasi rasi_;
    Varamu varamu_;
    std::deque<Varamu::Koht> nimed_;  // not moved as it grows, nor held twice
    std::vector<uint64_t> tabel_;
    std::vector<uint8_t> soel_;  // of eight bits a text or more, once koonda has made it
};

inline std::vector<uint32_t> Indeks::koonda() {
    const std::size_t n = nimed_.size();
    tabel_.assign(suurus(n), 0);
    const std::size_t mask = tabel_.size() - 1;  // for the places fetched ahead
    std::vector<uint32_t> rasid(n);
    for (std::size_t i = 0; i < n; ++i) rasid[i] = static_cast<uint32_t>(rasi_((*this)[static_cast<uint32_t>(i)]));
    // Places fetched this far ahead are there by the time they are probed.
    constexpr std::size_t kEtte = 16;
    std::vector<uint32_t> kaksikud;
    std::size_t uus = 0;  // the number the next text gets
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kEtte < n) __builtin_prefetch(&tabel_[rasid[i + kEtte] & mask], 1);
        const uint32_t h = rasid[i];
        // The texts before it are at their new numbers, below uus.
        const std::size_t j = paik(h, (*this)[static_cast<uint32_t>(i)]);
        if (tabel_[j] != 0) {
            kaksikud.push_back(static_cast<uint32_t>(i));
            continue;
        }
        nimed_[uus] = nimed_[i];
        tabel_[j] = koht(static_cast<uint32_t>(uus), h);
        ++uus;
    }
    nimed_.resize(uus);
    nimed_.shrink_to_fit();
    teeSoel();
    return kaksikud;
}

