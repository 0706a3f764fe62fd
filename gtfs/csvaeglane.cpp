// The lines the scan does not read: the header, a line with a quote or a
// CR but its line end's, a line longer than a record may be. Each goes the
// first way that reads it whole: the old split (csvlugeja.cpp), which
// finds the commas of a plain line; quoted fields where they lie; or the
// slow path, which reads a field a byte at a time into a buffer of its own
// and alone knows every rule of the format, its limits and its failures.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "csvlugeja.h"
#include "tekst.h"

namespace {

// The first c in d[alates, lopp), or lopp, by a search that is remembered:
// leitud and otsitud say what an earlier search found and how far it
// looked (leitud == otsitud: nothing), so that each byte is searched once
// however often this is asked.
std::size_t esimene(const char* d, char c, std::size_t alates, std::size_t lopp, std::size_t& leitud,
                    std::size_t& otsitud) {
    if (leitud >= alates && leitud < otsitud) return leitud;
    // Passed, or nothing found so far: look on from where it is not known.
    const std::size_t algus = leitud < alates ? alates : std::max(alates, otsitud);
    const void* p = algus < lopp ? std::memchr(d + algus, c, lopp - algus) : nullptr;
    leitud = p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - d) : lopp;
    otsitud = lopp;
    return leitud;
}

}  // namespace

CsvLugeja::Tulem CsvLugeja::loeMuidu(Kirje& k) {
    const char* const d = d_;
    const std::size_t reaLopp = esimene(d, '\n', alg_, lopp_, lf_, lfOtsitud_);
    const bool lf = reaLopp < lopp_;
    // A line longer than a record may be goes to the slow path, which
    // stops at the limit, so that memory does not grow with the line.
    const bool yleRaja = !lf && lopp_ - alg_ > piirid_.rida + 1;
    if (!lf && !otsas_ && !yleRaja) return Tulem::vaja;
    const std::size_t jm = esimene(d, '"', alg_, lopp_, jutumark_, jmOtsitud_);
    const std::size_t kr = esimene(d, '\r', alg_, lopp_, kr_, krOtsitud_);
    const bool crta = kr >= reaLopp || (lf && kr + 1 == reaLopp);  // no CR but its line end's
    jagatud_ = kKoik;  // each splits the record whole
    if (!yleRaja && jm >= reaLopp && crta) return kiire(reaLopp, k);
    const Tulem t = !yleRaja && lf && crta ? jutumargiga(reaLopp, k) : Tulem::vaja;
    return t == Tulem::vaja ? aeglane(k) : t;
}

CsvLugeja::Tulem CsvLugeja::jutumargiga(std::size_t reaLopp, Kirje& k) {
    // A line of quoted fields as feeds write them, "R1","Suund, 2": each
    // quoted field one quote to another, with no quote doubled in it and
    // only blanks after it; a field not quoted read to its comma, as the
    // slow path reads both. Its fields are left where they lie; any other
    // line, or one at its limits, goes the slow way, which fails it alike.
    const char* const p = d_ + alg_;
    const char* e = d_ + reaLopp;
    if (e > p && e[-1] == '\r') --e;  // CR LF
    if (static_cast<std::size_t>(e - p) > piirid_.rida) return Tulem::vaja;
    if (paisesse_) paised_.clear();
    const int* const siht = siht_.data();
    const std::size_t sihte = paisesse_ ? 0 : siht_.size();
    std::string_view* const v = k.v.data();
    std::size_t i = 0;
    for (const char* q = p;;) {
        while (q != e && tyhik(*q)) ++q;
        const char* a = q;
        const char* b;
        if (q != e && *q == '"') {
            a = q + 1;
            b = static_cast<const char*>(std::memchr(a, '"', static_cast<std::size_t>(e - a)));
            if (b == nullptr) return Tulem::vaja;
            q = b + 1;
            while (q != e && tyhik(*q)) ++q;
            if (q != e && *q != ',') return Tulem::vaja;  // a quote doubled, or a stray one
        } else {
            q = static_cast<const char*>(std::memchr(q, ',', static_cast<std::size_t>(e - q)));
            if (q == nullptr) q = e;
            b = q;
        }
        if (++i > piirid_.valju) return Tulem::vaja;
        ahenda(a, b);
        if (i <= sihte && siht[i - 1] >= 0) {
            v[siht[i - 1]] = std::string_view(a, static_cast<std::size_t>(b - a));
        } else if (paisesse_) {
            paised_.emplace_back(a, static_cast<std::size_t>(b - a));
        }
        if (q == e) break;
        ++q;  // the comma
    }
    tyhiRida_ = false;  // a quote is no blank
    valju_ = i;
    k.rida = rida_;
    alg_ = reaLopp + 1;
    ++rida_;
    return Tulem::valmis;
}
CsvLugeja::Tulem CsvLugeja::aeglane(Kirje& k) {
    std::size_t q = alg_;
    valjad_.clear();
    kohad_.assign(veerud_.size(), {0, 0});
    // A record read again after more bytes came begins its header anew.
    if (paisesse_) paised_.clear();
    std::size_t i = 0;
    bool tyhi = true;
    for (;;) {
        const std::size_t valiAlg = valjad_.size();
        Tulem t = aeglaneVali(q, tyhi);
        if (t != Tulem::valmis) return t;
        if (++i > piirid_.valju) return vigaks(CsvViga::paljuValju, rida_);
        if (!paneVali(i - 1, valiAlg)) tyhi = false;
        t = valiLopp(q);
        if (t == Tulem::vaja) return t;
        if (t == Tulem::valmis) break;
        tyhi = false;  // a comma
    }
    tyhiRida_ = tyhi && i == 1;
    if (tyhiRida_ && paisesse_) paised_.clear();
    if (!paisesse_) {
        for (std::size_t j = 0; j < kohad_.size(); ++j) {
            k.v[j] = std::string_view(valjad_).substr(kohad_[j].first, kohad_[j].second);
        }
    }
    valju_ = i;
    k.rida = rida_;
    alg_ = q;
    ++rida_;
    return Tulem::valmis;
}

CsvLugeja::Tulem CsvLugeja::aeglaneVali(std::size_t& q, bool& tyhi) {
    const char* const d = d_;
    while (q < lopp_ && tyhik(d[q])) ++q;
    if (liigaPikk(q)) return vigaks(CsvViga::pikkRida, rida_);
    if (q == lopp_ && !otsas_) return Tulem::vaja;
    if (q < lopp_ && d[q] == '"') {
        tyhi = false;
        ++q;
        return jutumargis(q);
    }
    const std::size_t s = q;
    while (q < lopp_ && d[q] != ',' && d[q] != '\r' && d[q] != '\n') ++q;
    if (liigaPikk(q)) return vigaks(CsvViga::pikkRida, rida_);
    if (q == lopp_ && !otsas_) return Tulem::vaja;
    valjad_.append(d + s, q - s);
    return Tulem::valmis;
}

CsvLugeja::Tulem CsvLugeja::jutumargis(std::size_t& q) {
    const char* const d = d_;
    for (;;) {
        // The next quote or line end: the limit first, then what it is.
        std::size_t j = q;
        while (j < lopp_ && d[j] != '"' && d[j] != '\n' && d[j] != '\r') ++j;
        if (liigaPikk(j)) return vigaks(CsvViga::pikkRida, rida_);
        if (j == lopp_) return otsas_ ? vigaks(CsvViga::lopetamata, rida_) : Tulem::vaja;
        if (d[j] != '"') return vigaks(CsvViga::reavahetus, rida_);
        valjad_.append(d + q, j - q);
        if (j + 1 == lopp_ && !otsas_) return Tulem::vaja;
        if (j + 1 < lopp_ && d[j + 1] == '"') {
            valjad_ += '"';
            q = j + 2;
            continue;
        }
        std::size_t r = j + 1;
        while (r < lopp_ && tyhik(d[r])) ++r;
        if (liigaPikk(r)) return vigaks(CsvViga::pikkRida, rida_);
        if (r == lopp_ && !otsas_) return Tulem::vaja;
        if (r == lopp_ || d[r] == ',' || d[r] == '\r' || d[r] == '\n') {
            q = r;
            return Tulem::valmis;
        }
        valjad_ += '"';  // a stray quote: text
        q = j + 1;
    }
}

bool CsvLugeja::paneVali(std::size_t f, std::size_t valiAlg) {
    const std::string_view v = trimmi(std::string_view(valjad_).substr(valiAlg));
    if (paisesse_) {
        paised_.emplace_back(v);
    } else if (f < siht_.size() && siht_[f] >= 0) {
        kohad_[static_cast<std::size_t>(siht_[f])] = {static_cast<std::size_t>(v.data() - valjad_.data()), v.size()};
    }
    return v.empty();
}

CsvLugeja::Tulem CsvLugeja::valiLopp(std::size_t& q) {
    const char* const d = d_;
    if (q == lopp_) return Tulem::valmis;  // the end of the file
    if (d[q] == ',') {
        ++q;
        return Tulem::muu;
    }
    if (d[q] == '\r' && q + 1 == lopp_ && !otsas_) return Tulem::vaja;
    q += d[q] == '\r' && q + 1 < lopp_ && d[q + 1] == '\n' ? 2 : 1;
    return Tulem::valmis;
}
