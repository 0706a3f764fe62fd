/*
 * Sets each stop's slot width from whether its order is kept, and grows the pool by slabs, so
 * blocks never move.
 */
#include "peatustel.h"

#include <memory>

Peatumised::Peatumised(const Kohad& kohad) : kohad_(kohad), peatused_(kohad.peatused.size()) {
    for (std::size_t g = 0; g < peatused_.size(); ++g) peatused_[g].samm = kohad.peatused[g].jarjest ? 2 : 1;
}

uint32_t Peatumised::uusTykk() {
    const uint32_t t = tykke_++;
    if (t % kTykke == 0) slabid_.push_back(std::make_unique<uint64_t[]>(std::size_t{kTykke} * kTykis));
    tykk(t)[0] = kPole;
    return t;
}
