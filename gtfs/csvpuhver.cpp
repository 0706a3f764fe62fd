// The reader's bytes: the blocks read into its buffer, or taken where they
// lie from the thread that reads ahead, with the bytes still wanted (a line
// cut by a block's end, the records kept by hoia) carried before the next
// block, and the buffer grown only as far as a record's limit needs.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "csvlugeja.h"

void CsvLugeja::nihuta(std::size_t hoida) {
    alg_ -= hoida;
    lopp_ -= hoida;
    eelmineAlg_ = eelmineAlg_ >= hoida ? eelmineAlg_ - hoida : 0;
    if (merk_ != SIZE_MAX) merk_ -= hoida;
    // A search that found what is now gone is forgotten.
    for (auto [leitud, otsitud] :
         {std::pair{&jutumark_, &jmOtsitud_}, std::pair{&kr_, &krOtsitud_}, std::pair{&lf_, &lfOtsitud_}}) {
        if (*leitud < hoida) {
            *leitud = *otsitud = 0;
        } else {
            *leitud -= hoida;
            *otsitud -= hoida;
        }
    }
}

bool CsvLugeja::kasvata(std::size_t vaja) {
    if (vaja + kVaru <= maht_) return true;
    try {
        // By a block at a time past the first doubling: the bytes kept
        // reach their bound with no more than a block beside them.
        const std::size_t uus = std::max(vaja, ruum() + std::min(ruum(), plokk_)) + kVaru;
        Puhver p = uusPuhver(uus);
        if (d_ == puhver_.get()) std::memcpy(p.get(), d_, lopp_);
        if (d_ == puhver_.get()) d_ = p.get();
        puhver_ = std::move(p);
        maht_ = uus;
        return true;
    } catch (const std::bad_alloc&) {
        viga_ = CsvViga::malu;
        vigaRida_ = rida_;
        return false;
    }
}

bool CsvLugeja::lugemisviga() {
    viga_ = CsvViga::lugemine;
    vigaRida_ = rida_;
    return false;
}

bool CsvLugeja::taida() {
    if (otsas_) return true;
    std::size_t hoida = alg_;
    if (merk_ != SIZE_MAX) {
        if (alg_ - merk_ > kEnimHoitud) {
            merk_ = SIZE_MAX;  // too many to keep: the caller reads them again from the file
        } else {
            hoida = std::min(hoida, merk_);
        }
    }
    if (ette_) return taidaPlokist(hoida);
    if (hoida > 0) {
        std::memmove(d_, d_ + hoida, lopp_ - hoida);
        nihuta(hoida);
    }
    if (lopp_ == ruum() && !kasvata(ruum() + 1)) return false;
    while (lopp_ < ruum()) {
        const std::ptrdiff_t n = in_(d_ + lopp_, ruum() - lopp_);
        if (n < 0) return lugemisviga();
        if (n == 0) {
            otsas_ = true;
            break;
        }
        lopp_ += static_cast<std::size_t>(n);
    }
    ava();
    return true;
}

bool CsvLugeja::taidaPlokist(std::size_t hoida) {
    char* p = nullptr;
    const std::ptrdiff_t n = ette_->anna(p);
    if (n < 0) return lugemisviga();
    if (n == 0) {
        otsas_ = true;
        ava();
        return true;
    }
    // What is kept goes before the block, in the room it has: a line cut
    // by the block's start, a trip's rows. More than that room goes with
    // the block into a buffer of its own.
    const std::size_t jaab = lopp_ - hoida;
    const auto uus = static_cast<std::size_t>(n);
    if (jaab <= Ennakko::kEes) {
        std::memcpy(p - jaab, d_ + hoida, jaab);
        d_ = p - jaab;
    } else {
        if (d_ == puhver_.get()) {
            std::memmove(d_, d_ + hoida, jaab);
        } else {
            if (!kasvata(jaab + uus)) return false;
            std::memcpy(puhver_.get(), d_ + hoida, jaab);
            d_ = puhver_.get();
        }
        if (!kasvata(jaab + uus)) return false;
        std::memcpy(d_ + jaab, p, uus);
    }
    nihuta(hoida);
    lopp_ += uus;
    ava();
    return true;
}

void CsvLugeja::ava() {
    // The bytes a block of the scan, or a search of sixteen at a time, may
    // look at past the data.
    std::memset(d_ + lopp_, 0, kVaru);
    skanner_.ava(d_, lopp_);
}
