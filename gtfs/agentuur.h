// agency.txt and feed_info.txt: whose the feed is, the clock its times are
// read by, its version and the days it says it is valid for.
#pragma once

#include <string>
#include <vector>

#include "aeg.h"
#include "feed.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

struct Andmed {
    Kell kell{nullptr};  // the agency's
    std::vector<std::string> agentuurid;
    std::string versioon;
    Periood periood;
};

// Reads them; a zone the database lacks is a failure unless the date is
// given (paevAntud): then the times are read on a clock that never changes.
Tulemus<Andmed> andmed(const Feed& f, Teated& t, bool paevAntud);
