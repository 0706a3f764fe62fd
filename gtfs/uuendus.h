// One run of the refresh (allikas.h) as its steps see it: what it was
// asked, what it holds, what it found of each feed. The steps up to the
// tries are allikas.cpp's; what becomes of the feeds, and what the keeper
// is told of it, is otsus.h's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allikas.h"
#include "asendus.h"
#include "hoiul.h"
#include "kulg.h"
#include "teated.h"
#include "tomme.h"

// What a feed said while it was tried, to be said after all once it is the
// one that counts, or forgotten.
struct Puhver {
    std::string tekst;
    Teated t{tekstiKirjutaja(tekst), {}};

    // Said to kuhu, with the path mis, wherever it stands, as kuhuNimi:
    // the body just downloaded is named by its temporary file while it is
    // tried, and by where it ends up once that is known.
    void edasi(Teated& kuhu, std::string_view mis = {}, std::string_view kuhuNimi = {});
};

// s with each mis in it as kuhu.
std::string nimeks(std::string s, std::string_view mis, std::string_view kuhu);

// One try of a feed: what it made, and said.
struct Katse {
    Tulemus<Vastused> r = Viga{};
    std::unique_ptr<Puhver> puhver = std::make_unique<Puhver>();
};

// A feed on hand, or the body just downloaded, and what its tries found.
struct Taotleja {
    explicit Taotleja(Hoitav hoitav) : h(std::move(hoitav)) {}

    Hoitav h;
    std::optional<Katse> katse;      // of the run's day
    std::optional<Katse> proovitud;  // of the new body's first day from today on, when that was tried apart
    Proov proov = Proov::proovimata;
    std::optional<std::size_t> vastatud;  // the questions it answered, of its tries'
    std::size_t kysitud = 0;
};

struct Uuendus {
    Uuendus(const std::string& f, const std::string& u, std::optional<Paev> p, Hetk n, Teated& te, const Koostaja& k)
        : feed(f), url(u), paev(p), nyyd(n), t(te), koosta(k) {}

    const std::string& feed;  // the copy, as given
    const std::string& url;
    std::optional<Paev> paev;  // the run's day; none: today on each stop's clock
    Hetk nyyd;
    Teated& t;
    const Koostaja& koosta;

    std::string nimi;  // url as messages show it
    std::string alus;  // the copy's file, its links followed: where the files beside it lie
    Tahtaeg tahtaeg{};
    Paev tana = 0;  // today on the feeds' clock
    std::unique_ptr<Asendus> asendus;  // the body's temporary file; none when it cannot be made
    Lukk lukk;
    bool lukus = false;  // the lock held: the feeds on hand, and the file beside them, may change
    Kulg kulg;
    std::vector<Taotleja> kes;  // newest first: the body just downloaded, then the feeds on hand

    std::string uusTee;   // the body's temporary file, which names it while it is tried
    std::string uusNimi;  // and what names it once it is placed: the url for one not kept

    bool tingimustega = false;  // the request named validators
    Tomme tomme;
    std::optional<std::string> laadimisviga;  // why the download brought nothing to try
    bool terveKeha = false;                   // a body refused, but whole: what the server has
    std::optional<std::size_t> sama;          // the feed on hand that the body's bytes are
};
