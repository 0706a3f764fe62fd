// The end of a run of the refresh, once its feeds are tried: which try
// counts, what becomes of each feed (hoiul.h), and what the keeper is told,
// each thing once.
//
// Told, as warnings: a download that failed, or a body refused (once a day
// and reason while the day is answered; always when it is not); a new body
// kept for later days, or not kept and why; a feed kept aside that is
// removed for a reason other than its days being over or answered by a
// newer one; a new copy whose stop of the same stop_id has another name,
// or lies more than 3 km from where the copy had it; and, once a day, that
// the feeds on hand end within a week with nothing newer published. Where
// the day's answer came from the feeds on hand, the first of these says
// which. A run that goes as it should says nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "hoiul.h"
#include "uuendus.h"

// Each candidate of u as the choice weighs it, in u.kes's order.
std::vector<Kaal> kaalud(const Uuendus& u);

// The try that counts, of those made: of those that answered, the one that
// answers the most questions, the newest of those alike; when none answers
// any, the copy's answer of none, which says why of each.
std::optional<std::size_t> voitja(const Uuendus& u);

// The feeds put in place, the keeper told, FEED.allikas written: the
// Vastused that counts, or the failure to report.
Tulemus<Vastused> lopeta(Uuendus& u);
