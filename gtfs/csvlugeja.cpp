#include "csvlugeja.h"

#include <csv.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace {

// libcsv's parser state while a field is open, from its public struct: a
// quoted field still open at the end of the input is an unclosed quote.
constexpr int kValiAlanud = 2;

// What the callbacks share while one file is read.
struct Lugemine {
    const CsvKasitleja& k;
    const csv_parser& p;
    Paised paised;
    std::vector<bool> hoia;
    bool paisedLoetud = false;
    bool edasi = true;                                       // false once a callback asked to stop
    long rida = 1;                                           // the line being given to the parser
    long algus = 1;                                          // the line the current row began on
    std::string puhver;                                      // the current row's kept fields, back to back
    std::vector<std::pair<std::size_t, std::size_t>> kohad;  // each field's place in puhver
    Kirje kirje;
    std::exception_ptr erind;  // thrown in a callback, thrown again outside libcsv's C frames
};

void vali(Lugemine& l, const char* tekst, std::size_t n) {
    const std::size_t j = l.kohad.size();
    // A row begins on the line where its first field ends, unless that
    // field is quoted across lines, which a feed's first column never is.
    if (j == 0) l.algus = l.rida;
    if (!l.paisedLoetud || (j < l.hoia.size() && l.hoia[j])) {
        const std::string_view v = trimmi(std::string_view(tekst, n));
        l.kohad.emplace_back(l.puhver.size(), v.size());
        l.puhver.append(v);
    } else {
        l.kohad.emplace_back(l.puhver.size(), 0);
    }
}

void rida(Lugemine& l) {
    if (!l.kohad.empty() && l.edasi) {
        if (!l.paisedLoetud) {
            for (const auto& [algus, n] : l.kohad) l.paised.nimed.emplace_back(l.puhver, algus, n);
            l.hoia.assign(l.paised.nimed.size(), true);
            l.paisedLoetud = true;
            if (l.k.paised) l.edasi = l.k.paised(l.paised, l.hoia);
        } else if (l.kohad.size() != l.paised.nimed.size()) {
            if (l.k.vale) l.k.vale(l.algus, l.kohad.size(), l.paised.nimed.size());
        } else {
            l.kirje.valjad.clear();
            for (const auto& [algus, n] : l.kohad) l.kirje.valjad.emplace_back(l.puhver.data() + algus, n);
            l.kirje.rida = l.algus;
            l.edasi = l.k.kirje(l.kirje);
        }
    }
    l.puhver.clear();
    l.kohad.clear();
}

// libcsv's callbacks: nothing may unwind through its C frames, so what the
// work throws is kept and the parsing told to stop.
template <typename F>
void kaitstult(void* andmed, F&& f) {
    auto& l = *static_cast<Lugemine*>(andmed);
    if (l.erind) return;
    try {
        f(l);
    } catch (...) {
        l.erind = std::current_exception();
        l.edasi = false;
    }
}

void valiLopp(void* s, std::size_t n, void* andmed) {
    kaitstult(andmed, [&](Lugemine& l) { vali(l, static_cast<const char*>(s), n); });
}

void reaLopp(int, void* andmed) {
    kaitstult(andmed, [&](Lugemine& l) { rida(l); });
}

}  // namespace

std::string_view trimmi(std::string_view s) {
    const auto tyhik = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && tyhik(s.front())) s.remove_prefix(1);
    while (!s.empty() && tyhik(s.back())) s.remove_suffix(1);
    return s;
}

int Paised::veerg(std::string_view nimi) const {
    const auto j = std::find(nimed.begin(), nimed.end(), nimi);
    return j == nimed.end() ? -1 : static_cast<int>(j - nimed.begin());
}

CsvTulemus loeCsv(const Lugeja& in, const CsvKasitleja& k) {
    csv_parser p;
    if (csv_init(&p, 0) != 0) throw std::bad_alloc();
    Lugemine l{k, p, {}, {}, false, true, 1, 1, {}, {}, {}, {}};
    CsvSeis seis = CsvSeis::korras;
    // The parser is given a line at a time, so that the rows it finds know
    // their line: it tells nothing of where it is.
    const auto anna = [&](std::string_view jupp) {
        while (!jupp.empty() && l.edasi && !l.erind) {
            const size_t lopp = std::min(jupp.find('\n'), jupp.size() - 1) + 1;
            if (csv_parse(&p, jupp.data(), lopp, valiLopp, reaLopp, &l) != lopp && !l.erind) {
                l.erind = std::make_exception_ptr(std::bad_alloc());  // the only failure of a lenient parser
            }
            if (jupp[lopp - 1] == '\n') ++l.rida;
            jupp.remove_prefix(lopp);
        }
        if (l.erind || !l.edasi) {
            seis = CsvSeis::katkestatud;
        } else if (p.entry_pos > kPikimValja) {
            seis = CsvSeis::liigaPikk;
        }
    };
    // The first bytes wait until it is known whether they are a byte-order
    // mark, however few a read gives.
    std::string algus;
    bool algusel = true;
    const auto alusta = [&] {
        algusel = false;
        anna(std::string_view(algus).substr(algus.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0));
    };
    std::vector<char> plokk(std::size_t{1} << 16);
    while (seis == CsvSeis::korras) {
        const std::ptrdiff_t n = in(plokk.data(), plokk.size());
        if (n < 0) {
            seis = CsvSeis::lugemisviga;
            break;
        }
        if (n == 0) break;
        const std::string_view jupp(plokk.data(), static_cast<std::size_t>(n));
        if (!algusel) {
            anna(jupp);
        } else {
            algus.append(jupp);
            if (algus.size() >= 3) alusta();
        }
    }
    if (seis == CsvSeis::korras && algusel) alusta();
    if (seis == CsvSeis::korras) {
        if (p.quoted && p.pstate == kValiAlanud) {
            seis = CsvSeis::lopetamataJutumark;
        } else {
            csv_fini(&p, valiLopp, reaLopp, &l);
            if (l.erind || !l.edasi) seis = CsvSeis::katkestatud;
        }
    }
    csv_free(&p);
    if (l.erind) std::rethrow_exception(l.erind);
    if (seis == CsvSeis::korras && k.paised && !l.paisedLoetud) {
        // An empty file: its header has no columns.
        std::vector<bool> hoia;
        if (!k.paised(Paised{}, hoia)) seis = CsvSeis::katkestatud;
    }
    return {seis, l.algus};
}
