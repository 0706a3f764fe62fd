// Reading a large file ahead, on a thread of its own: while the parser
// splits the lines of one block, the next is inflated.
#pragma once

#include "kanal.h"

// A reader of what sisu reads, read ahead by a thread of its own, so that a
// large file is inflated while its bytes before are parsed. Gives the same
// bytes and the same end as sisu, whose reads are made by that thread only.
Lugeja ette(Lugeja sisu);
