#include "csvlugeja.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "keel.h"
#include "tekst.h"

std::string CsvLugeja::pohjus() const {
    switch (viga_) {
        case CsvViga::pole:
            return "";
        case CsvViga::lugemine:
            return tolgi("ei saa lugeda");
        case CsvViga::lopetamata:
            return tolgi("jutumärk jääb lõpetamata");
        case CsvViga::reavahetus:
            return tolgi("jutumärgiga väli ulatub üle rea lõpu: jutumärk jääb lõpetamata või neelab järgmised read");
        case CsvViga::pikkRida:
            return tolgi("rida on pikem kui {1} baiti", std::to_string(piirid_.rida));
        case CsvViga::paljuValju:
            return tolgi("reas on rohkem kui {1} välja", std::to_string(piirid_.valju));
        case CsvViga::malu:
            return tolgi("mälu ei jätku");
        case CsvViga::kaksBomi:
            return tolgi("faili alguses on kaks UTF-8 BOM-i, mis peidavad esimese veeru nime: salvesta fail ühe "
                         "BOM-iga või ilma");
    }
    return "";
}

CsvLugeja::CsvLugeja(Lugeja in, std::vector<std::string> veerud, std::size_t plokk, CsvPiirid piirid, Tase tase)
    : in_(std::move(in)),
      veerud_(std::move(veerud)),
      piirid_(piirid),
      tase_(jooksutab(tase) ? tase : parimTase()),
      skanner_(tase_),
      puhver_(uusPuhver(std::max<std::size_t>(plokk, 16) + kVaru)),
      maht_(std::max<std::size_t>(plokk, 16) + kVaru),
      plokk_(std::max<std::size_t>(plokk, 16)),
      d_(puhver_.get()) {
    failis_.assign(veerud_.size(), SIZE_MAX);
}

CsvLugeja::CsvLugeja(std::unique_ptr<Ennakko> ette, std::vector<std::string> veerud, CsvPiirid piirid, Tase tase)
    : CsvLugeja(Lugeja(), std::move(veerud), 16, piirid, tase) {
    ette_ = std::move(ette);
}

CsvLugeja::CsvLugeja(Lugeja in, const CsvLugeja& paisega, long rida)
    : in_(std::move(in)),
      veerud_(paisega.veerud_),
      piirid_(paisega.piirid_),
      tase_(paisega.tase_),
      skanner_(tase_),
      puhver_(uusPuhver(4096 + kVaru)),
      maht_(4096 + kVaru),
      plokk_(4096),
      d_(puhver_.get()),
      algusel_(false),
      rida_(rida),
      paised_(paisega.paised_),
      siht_(paisega.siht_),
      failis_(paisega.failis_),
      failisOn_(paisega.failisOn_) {}

void CsvLugeja::loeUuesti(Lugeja in, long rida) {
    in_ = std::move(in);
    d_ = puhver_.get();
    alg_ = lopp_ = 0;
    otsas_ = algusel_ = paisesse_ = tyhiRida_ = false;
    rida_ = rida;
    jutumark_ = jmOtsitud_ = kr_ = krOtsitud_ = lf_ = lfOtsitud_ = 0;
    merk_ = SIZE_MAX;
    hoitudRida_ = eelmineRida_ = 0;
    eelmineAlg_ = 0;
    viga_ = CsvViga::pole;
    vigaRida_ = 0;
    valju_ = 0;
    jagatud_ = kKoik;
}

CsvLugeja::Tulem CsvLugeja::vigaks(CsvViga v, long rida) {
    viga_ = v;
    vigaRida_ = rida;
    return Tulem::viga;
}

CsvLugeja::Tulem CsvLugeja::kiire(std::size_t reaLopp, Kirje& k) {
    const char* const p = d_ + alg_;
    const char* sisuLopp = d_ + reaLopp;
    if (reaLopp < lopp_ && sisuLopp > p && sisuLopp[-1] == '\r') --sisuLopp;  // CR LF
    if (paisesse_) paised_.clear();
    // The columns asked for by the file's: the loop that runs for every
    // field of a national feed.
    const int* const siht = siht_.data();
    const std::size_t sihte = paisesse_ ? 0 : siht_.size();
    std::string_view* const v = k.v.data();
    std::size_t i = 0;
    const char* valiAlg = p;
    // A field ends at koma: the limits in the order the slow path finds
    // them, so that both fail a record alike.
    const auto vali = [&](const char* koma) {
        if (static_cast<std::size_t>(koma - p) > piirid_.rida) return vigaks(CsvViga::pikkRida, rida_), false;
        if (++i > piirid_.valju) return vigaks(CsvViga::paljuValju, rida_), false;
        const char* a = valiAlg;
        const char* b = koma;
        ahenda(a, b);
        if (i <= sihte && siht[i - 1] >= 0) {
            v[siht[i - 1]] = std::string_view(a, static_cast<std::size_t>(b - a));
        } else if (paisesse_) {
            paised_.emplace_back(a, static_cast<std::size_t>(b - a));
        }
        valiAlg = koma + 1;
        return true;
    };
#ifdef __SSE2__
    // Sixteen bytes at a time: the buffer has room to read past the line.
    const __m128i komad = _mm_set1_epi8(',');
    for (const char* q = p; q < sisuLopp; q += 16) {
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), komad)));
        if (sisuLopp - q < 16) mask &= (1u << (sisuLopp - q)) - 1;
        for (; mask != 0; mask &= mask - 1) {
            if (!vali(q + __builtin_ctz(mask))) return Tulem::viga;
        }
    }
#else
    for (const char* q = p; q < sisuLopp; ++q) {
        if (*q == ',' && !vali(q)) return Tulem::viga;
    }
#endif
    if (!vali(sisuLopp)) return Tulem::viga;
    tyhiRida_ = i == 1 && trimmi(std::string_view(p, static_cast<std::size_t>(sisuLopp - p))).empty();
    if (tyhiRida_ && paisesse_) paised_.clear();
    valju_ = i;
    k.rida = rida_;
    alg_ = reaLopp < lopp_ ? reaLopp + 1 : lopp_;
    ++rida_;
    return Tulem::valmis;
}

CsvLugeja::Tulem CsvLugeja::skannitud(std::size_t reaLopp, std::size_t komasid, Valik valik, Kirje& k) {
    const char* const p = d_ + alg_;
    const char* sisuLopp = d_ + reaLopp;
    if (reaLopp < lopp_ && sisuLopp > p && sisuLopp[-1] == '\r') --sisuLopp;  // CR LF
    const std::size_t valju = komasid + 1;
    // A record at its limits is split the old way, which fails it as the
    // slow path does.
    if (static_cast<std::size_t>(sisuLopp - p) > piirid_.rida || valju > piirid_.valju) {
        jagatud_ = kKoik;
        return kiire(reaLopp, k);
    }
    skannitudAlg_ = p;
    skannitudLopp_ = sisuLopp;
    skannitudKomasid_ = komasid;
    kirjas_ = std::min(komasid, syvus(valik));
    jagatud_ = 0;
    jaga(k, valik);
    tyhiRida_ = valju == 1 && trimmi(std::string_view(p, static_cast<std::size_t>(sisuLopp - p))).empty();
    valju_ = valju;
    k.rida = rida_;
    alg_ = reaLopp < lopp_ ? reaLopp + 1 : lopp_;
    ++rida_;
    return Tulem::valmis;
}

std::size_t CsvLugeja::syvus(Valik valik) {
    if (valik != syvusValik_) {
        std::size_t n = 0;
        for (Valik m = valik & failisOn_; m != 0; m &= m - 1) {
            n = std::max(n, failis_[static_cast<std::size_t>(__builtin_ctzll(m))] + 1);
        }
        // Past the 64th column asked for, every column is in every set.
        for (std::size_t j = 64; j < failis_.size(); ++j) {
            if (failis_[j] != SIZE_MAX) n = std::max(n, failis_[j] + 1);
        }
        syvusValik_ = valik;
        syvus_ = std::min(kKomasid, n);
    }
    return syvus_;
}

const char* CsvLugeja::kaugemKoma(std::size_t i) {
    // Past the places kept, each comma is looked for from the one before,
    // and kept where there is room.
    const char* const p = skannitudAlg_;
    const char* q = p + (kirjas_ == 0 ? 0 : komad_[kirjas_ - 1] + 1);
    for (std::size_t j = kirjas_; j < i; ++j) {
        q = static_cast<const char*>(std::memchr(q, ',', static_cast<std::size_t>(skannitudLopp_ - q))) + 1;
        if (j == kirjas_ && kirjas_ < kKomasid) komad_[kirjas_++] = static_cast<uint32_t>(q - 1 - p);
    }
    if (i < kirjas_) return p + komad_[i];
    return static_cast<const char*>(std::memchr(q, ',', static_cast<std::size_t>(skannitudLopp_ - q)));
}

inline void CsvLugeja::jagaVeerg(Kirje& k, std::size_t j) {
    const std::size_t f = failis_[j];
    if (f > skannitudKomasid_) return;  // the file lacks it, or the record: then it is no record to read
    const char* a = f == 0 ? skannitudAlg_ : koma(f - 1) + 1;
    const char* b = f < skannitudKomasid_ ? koma(f) : skannitudLopp_;
    ahenda(a, b);
    k.v[j] = std::string_view(a, static_cast<std::size_t>(b - a));
}

void CsvLugeja::jaga(Kirje& k, Valik valik) {
    // Only the columns of the set not split yet, by their bits: a row of a
    // national feed mostly wants one.
    for (Valik uued = valik & ~jagatud_ & failisOn_; uued != 0; uued &= uued - 1) {
        jagaVeerg(k, static_cast<std::size_t>(__builtin_ctzll(uued)));
    }
    // Past the 64th column asked for, every column is in every set.
    for (std::size_t j = 64; j < failis_.size(); ++j) jagaVeerg(k, j);
    jagatud_ |= valik;
}

void CsvLugeja::lisaVeerud(Kirje& k, Valik valik) {
    // What the slow path and the old split read is whole already.
    if (jagatud_ == kKoik || (valik & ~jagatud_) == 0) return;
    jaga(k, valik);
}

void CsvLugeja::ohitaTyhjad() {
    // A run of blank lines costs what its bytes do, not a record's work
    // each: eight at a time where they are all LF, or all CR that no LF
    // follows, each of which ends a line of its own.
    constexpr uint64_t kLf = 0x0a0a0a0a0a0a0a0aull, kCr = 0x0d0d0d0d0d0d0d0dull;
    const char* const d = d_;
    std::size_t q = alg_;
    long read = 0;
    for (;;) {
        for (uint64_t w; q + 8 <= lopp_; q += 8, read += 8) {
            std::memcpy(&w, d + q, 8);
            if (w != kLf && (w != kCr || q + 8 == lopp_ || d[q + 8] == '\n')) break;
        }
        if (q == lopp_) break;
        if (d[q] == '\n') {
            ++q;
        } else if (d[q] == '\r' && q + 1 < lopp_) {
            q += d[q + 1] == '\n' ? 2 : 1;  // CR LF, or a lone CR
        } else if (d[q] == '\r' && otsas_) {
            ++q;
        } else {
            break;  // a line that holds something, or a CR whose next byte is still to come
        }
        ++read;
    }
    alg_ = q;
    rida_ += read;
}

bool CsvLugeja::loeBom() {
    // The first bytes wait until it is known whether they are a byte-order
    // mark, however few a read gives.
    while (algusel_) {
        if (lopp_ - alg_ >= 6 || otsas_) {
            const auto bom = [&](std::size_t kus) {
                return lopp_ - kus >= 3 && std::memcmp(d_ + kus, "\xef\xbb\xbf", 3) == 0;
            };
            if (bom(alg_)) {
                if (bom(alg_ + 3)) {
                    vigaks(CsvViga::kaksBomi, 1);
                    return false;
                }
                alg_ += 3;
            }
            algusel_ = false;
        } else if (!taida()) {
            return false;
        }
    }
    return true;
}

inline CsvLugeja::Tulem CsvLugeja::loeSkannitud(Kirje& k, Valik valik) {
    const Rivi r = skanner_.rivi(alg_, komad_, syvus(valik));
    if (r.kuidas == Rivi::lf || (r.kuidas == Rivi::otsas && otsas_)) return skannitud(r.lopp, r.komasid, valik, k);
    if (r.kuidas == Rivi::otsas && lopp_ - alg_ <= piirid_.rida + 1) return Tulem::vaja;
    return Tulem::muu;
}

CsvLugeja::Samm CsvLugeja::jargmine(Kirje& k, Valik valik) {
    if (viga_ != CsvViga::pole || (algusel_ && !loeBom())) return Samm::viga;
    // A column the file lacks stays empty; the others each record sets,
    // but for one of the wrong count of fields, which is not used.
    if (!paisesse_ && k.v.size() != veerud_.size()) k.v.assign(veerud_.size(), std::string_view());
    for (;;) {
        if (alg_ == lopp_) {
            if (otsas_) {
                eelmineAlg_ = alg_;
                return Samm::lopp;
            }
            if (!taida()) return Samm::viga;
            continue;
        }
        if (d_[alg_] == '\n' || d_[alg_] == '\r') {
            ohitaTyhjad();
            if (alg_ == lopp_) continue;
        }
        const std::size_t algus = alg_;
        const long algusRida = rida_;
        // Nearly every line: one scan, and split where it lies.
        Tulem t = paisesse_ ? Tulem::muu : loeSkannitud(k, valik);
        if (t == Tulem::muu) t = loeMuidu(k);
        if (t == Tulem::viga) return Samm::viga;
        if (t == Tulem::vaja) {
            if (!taida()) return Samm::viga;
            continue;
        }
        if (tyhiRida_) continue;
        eelmineAlg_ = algus;
        eelmineRida_ = algusRida;
        return !paisesse_ && valju_ != paised_.size() ? Samm::vale : Samm::kirje;
    }
}

bool CsvLugeja::loePaised() {
    paisesse_ = true;
    Kirje k;
    const Samm s = jargmine(k);
    paisesse_ = false;
    if (s != Samm::kirje) return false;
    paigutaVeerud();
    return true;
}

void CsvLugeja::paigutaVeerud() {
    siht_.assign(paised_.size(), -1);
    failis_.assign(veerud_.size(), SIZE_MAX);
    failisOn_ = 0;
    syvusValik_ = 0;
    syvus_ = 0;
    for (std::size_t j = 0; j < veerud_.size(); ++j) {
        // Of two columns of one name, the first; a table refuses the file.
        const auto i = std::find(paised_.begin(), paised_.end(), veerud_[j]);
        if (i == paised_.end()) continue;
        const auto veerg = static_cast<std::size_t>(i - paised_.begin());
        if (siht_[veerg] >= 0) continue;
        siht_[veerg] = static_cast<int>(j);
        failis_[j] = veerg;
        if (j < 64) failisOn_ |= ainult(j);
    }
}


void CsvLugeja::hoia() {
    merk_ = eelmineAlg_;
    hoitudRida_ = eelmineRida_;
}

void CsvLugeja::unusta() {
    merk_ = SIZE_MAX;
}

std::string_view CsvLugeja::hoitud() const {
    if (!hoiab()) return {};
    return std::string_view(d_ + merk_, eelmineAlg_ - merk_);
}
