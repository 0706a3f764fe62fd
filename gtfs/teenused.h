// calendar.txt and calendar_dates.txt: the services that run on the days
// whose trips can reach the date, and the days the feed is valid for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentuur.h"
#include "feed.h"
#include "indeks.h"
#include "reeglid.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

// calendar.txt and calendar_dates.txt, either of which may be missing but
// not both: the service days each service runs on, of those that can reach
// the date, and the span of their dates.
struct Teenused {
    Indeks idd;                  // service_id, of the services that run on some of them
    std::vector<Paevad> paevad;  // of each, by its number in idd
    Periood periood;

    // The service days of the service id, or nothing for one that runs on none.
    std::optional<Paevad> leia(std::string_view id) const {
        const std::optional<uint32_t> i = idd.leia(id);
        if (!i) return std::nullopt;
        return paevad[*i];
    }
};

Tulemus<Teenused> teenused(const Feed& f, Teated& t, Paev d);

// The days the feed is valid for: feed_info.txt's, where it gives them,
// with the services' span for an end it leaves open.
Periood periood(const Andmed& a, const Teenused& teenused);

// A period as messages show it: "2026-01-01 kuni 2026-12-31".
std::string kuva(const Periood& p);

// The period, for date d: the failure, Rike::vastuseta, when d lies
// outside it; a warning when it ends within a week of d.
Tulemus<Periood> kehtivus(const Feed& f, Teated& t, const Andmed& a, const Teenused& teenused, Paev d);
