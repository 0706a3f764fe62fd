// Fuzz target: a whole feed through the whole importer. The input is a first
// line "STOP<TAB>DATE<TAB>ROUTES<TAB>FORM", then the feed's files, each begun
// by a line "== NAME"; they are put in a zip made in memory (FORM, a number:
// bit 0 deflated rather than stored, bit 1 in a folder, bit 2 with __MACOSX
// files beside them; an empty DATE is today). What must hold is in
// importija.h; and a date that kuupaev takes prints back as itself.
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "eeldus.h"
#include "importija.h"

namespace {

std::vector<std::string_view> jaga(std::string_view s, char c) {
    std::vector<std::string_view> r;
    for (size_t i; (i = s.find(c)) != std::string_view::npos; s.remove_prefix(i + 1)) r.push_back(s.substr(0, i));
    r.push_back(s);
    return r;
}

// The files as a zip, in memory.
std::string zipiks(const std::vector<std::pair<std::string, std::string_view>>& failid, unsigned kuju) {
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* const puhver = zip_source_buffer_create(nullptr, 0, 0, &e);
    zip_t* const z = zip_open_from_source(puhver, ZIP_TRUNCATE, &e);
    EELDA(z != nullptr);
    zip_source_keep(puhver);
    const std::string kaust = (kuju & 2) != 0 ? "gtfs/" : "";
    for (const auto& [nimi, sisu] : failid) {
        zip_source_t* const s = zip_source_buffer(z, sisu.data(), sisu.size(), 0);
        const zip_int64_t i = zip_file_add(z, (kaust + nimi).c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(s);
            continue;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), (kuju & 1) != 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
        if ((kuju & 4) != 0) {
            static const char kRopp[] = "\x00\x05\x16\x07";
            zip_file_add(z, ("__MACOSX/" + kaust + "._" + nimi).c_str(),
                         zip_source_buffer(z, kRopp, sizeof kRopp - 1, 0), ZIP_FL_OVERWRITE);
        }
    }
    EELDA(zip_close(z) == 0);
    std::string r;
    zip_stat_t st;
    if (zip_source_stat(puhver, &st) == 0 && zip_source_open(puhver) == 0) {
        r.resize(st.size);
        EELDA(zip_source_read(puhver, r.data(), r.size()) == static_cast<zip_int64_t>(r.size()));
        zip_source_close(puhver);
    }
    zip_source_free(puhver);
    zip_error_fini(&e);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view sisend(reinterpret_cast<const char*>(data), size);
    const size_t reaLopp = sisend.find('\n');
    const std::vector<std::string_view> pea = jaga(sisend.substr(0, reaLopp), '\t');
    sisend = reaLopp == std::string_view::npos ? std::string_view() : sisend.substr(reaLopp + 1);

    Paring p;
    Kysimus k;
    k.peatus = std::string(pea[0]);
    if (k.peatus.empty()) return 0;  // the command line refuses it
    p.nyyd = kNyyd;
    if (pea.size() > 1 && !pea[1].empty()) {
        p.paev = kuupaev(pea[1]);
        if (!p.paev) return 0;  // the command line refuses it
        const std::string tagasi = iso(*p.paev);
        EELDA(pea[1] == tagasi || pea[1] == tagasi.substr(0, 4) + tagasi.substr(5, 2) + tagasi.substr(8, 2));
        EELDA(kuupaev(tagasi) == p.paev);
    }
    if (pea.size() > 2 && !pea[2].empty()) {
        for (const std::string_view l : jaga(pea[2], ',')) k.liinid.emplace_back(l);
    }
    p.kysimused.push_back(k);
    unsigned kuju = 0;
    if (pea.size() > 3) {
        for (const char c : pea[3]) kuju = (c >= '0' && c <= '9') ? (kuju * 10 + static_cast<unsigned>(c - '0')) % 8 : kuju;
    }

    // "== NAME" lines begin the files.
    std::vector<std::pair<std::string, std::string_view>> failid;
    size_t kus = 0;
    while (kus < sisend.size()) {
        if (sisend.substr(kus, 3) != "== ") {
            const size_t jargmine = sisend.find("\n== ", kus);
            if (jargmine == std::string_view::npos) break;
            kus = jargmine + 1;
            continue;
        }
        const size_t nimeLopp = sisend.find('\n', kus);
        const std::string nimi(sisend.substr(kus + 3, nimeLopp == std::string_view::npos ? std::string_view::npos
                                                                                           : nimeLopp - kus - 3));
        const size_t algus = nimeLopp == std::string_view::npos ? sisend.size() : nimeLopp + 1;
        size_t lopp = sisend.find("\n== ", algus);
        lopp = lopp == std::string_view::npos ? sisend.size() : lopp + 1;
        if (!nimi.empty()) failid.emplace_back(nimi, sisend.substr(algus, lopp - algus));
        kus = lopp;
    }
    tuhmLabi(avaZip(zipiks(failid, kuju), "F.zip"), p);
    return 0;
}
