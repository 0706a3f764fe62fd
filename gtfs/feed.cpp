#include "feed.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keel.h"
#include "tekst.h"

namespace {

// Why a file that changed as it was read is not read.
std::string muutus() {
    return tolgi("fail muutus lugemise ajal");
}

// Whether the file fd, as fstat found it in st when it was opened, has
// changed since: been written to, or cut.
bool muutunud(int fd, const struct stat& st) {
    struct stat nyyd;
    if (::fstat(fd, &nyyd) != 0) return true;
    return nyyd.st_size != st.st_size || nyyd.st_mtim.tv_sec != st.st_mtim.tv_sec ||
           nyyd.st_mtim.tv_nsec != st.st_mtim.tv_nsec;
}

// The names of the zip's members, in its order.
std::vector<std::string> liikmed(zip* z) {
    std::vector<std::string> r;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* const c = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (c != nullptr) r.emplace_back(c);
    }
    return r;
}

// The folder whose files the feed is: the zip's root, or the one folder
// that holds stop_times.txt, outside the __MACOSX/ that archivers add. Two
// that hold one are two feeds, and which is meant nobody can tell.
Tulemus<std::string> leiaKaust(const std::string& tee, const std::vector<std::string>& nimed) {
    std::vector<std::string> kaustad;
    for (const std::string_view nimi : nimed) {
        if (nimi == "stop_times.txt") {
            kaustad.emplace_back();
            continue;
        }
        const size_t kaldkriips = nimi.find('/');
        if (kaldkriips == std::string_view::npos || nimi.substr(kaldkriips + 1) != "stop_times.txt") continue;
        if (nimi.substr(0, kaldkriips) == "__MACOSX") continue;
        kaustad.emplace_back(nimi.substr(0, kaldkriips + 1));
    }
    if (kaustad.size() == 1) return kaustad.front();
    if (kaustad.empty()) return vigane(tee, tolgi("zip-failis ei ole stop_times.txt-i juurel ega ühes kaustas"));
    std::vector<std::string> kus;
    // TRANSLATORS: where in the zip a stop_times.txt lies: at its root, or
    // in a folder, quoted.
    for (const std::string& k : kaustad) kus.push_back(k.empty() ? tolgi("juurel") : jutus(k));
    return vigane(tee, tolgi("zip-failis on stop_times.txt mitmes kohas ({1}): see on mitu feedi, ja milline neist on "
                             "mõeldud, ei saa teada",
                             komaga(kus)));
}

// The failure of a feed whose file names, those of its folder, would make a
// file of GTFS read as absent: one whose name differs from it by case only.
std::optional<Viga> nimedeViga(const Feed& f, const std::vector<std::string>& nimed) {
    for (const std::string& nimi : nimed) {
        for (const std::string_view gtfs : kGtfsFailid) {
            if (nimi != gtfs && suurtahtedeta(nimi, gtfs)) {
                return vigane(failiNimi(f, nimi), tolgi("nimi erineb GTFS-i failist {1} ainult tähtede suuruse poolest: "
                                                        "fail on rikutud või valesti nimetatud, ja seda ei loeta "
                                                        "puuduvaks",
                                                        gtfs));
            }
        }
    }
    return std::nullopt;
}

std::string zipiViga(int kood) {
    switch (kood) {
        case ZIP_ER_NOZIP:
            return tolgi("ei ole zip-fail");
        case ZIP_ER_INCONS:
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_CRC:
            return tolgi("vigane zip-fail");
        case ZIP_ER_EXISTS:
            return tolgi("vigane zip-fail: selles on kaks sama nimega faili");
        case ZIP_ER_MEMORY:
            return tolgi("mälu ei jätku");
        default: {
            zip_error_t e;
            zip_error_init_with_code(&e, kood);
            std::string s = tolgi("ei saa lugeda: {1}", zip_error_strerror(&e));
            zip_error_fini(&e);
            return s;
        }
    }
}

// Why a read of a member failed, as libzip says.
std::string zipiLugemisviga(zip_file_t* z) {
    return tolgi("ei saa lugeda: {1}", zip_error_strerror(zip_file_get_error(z)));
}

// Opens path for reading, never waiting on a FIFO's writer; -1 with errno
// on failure. *st gets what fstat says of it.
int avaLugemiseks(const std::string& path, struct stat* st) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // A regular file's reads never wait; what waits is refused anyway.
    const int lipud = ::fcntl(fd, F_GETFL);
    if (lipud >= 0) ::fcntl(fd, F_SETFL, lipud & ~O_NONBLOCK);
    return fd;
}

// A deflated member inflated by ISA-L from its raw bytes, which libzip reads.
struct Inflaator {
    std::shared_ptr<zip_file_t> z;
    std::shared_ptr<std::string> viga;
    std::function<std::string()> katkesta;
    inflate_state st{};
    std::vector<uint8_t> sisse = std::vector<uint8_t>(std::size_t{1} << 18);
    zip_uint64_t pakitudJaanud;  // compressed bytes not read yet
    zip_uint64_t suurus;         // inflated, by the directory
    uint32_t crc;                // by the directory
    zip_uint64_t antud = 0;
    bool lopp = false;
    std::function<bool()> muutunud;  // whether the zip changed while it was read

    std::ptrdiff_t loe(char* buf, std::size_t n) {
        if (lopp) return 0;
        if (katkesta) {
            if (std::string miks = katkesta(); !miks.empty()) return katki(std::move(miks));
        }
        st.next_out = reinterpret_cast<uint8_t*>(buf);
        st.avail_out = static_cast<uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
        const uint32_t ruum = st.avail_out;
        while (st.avail_out > 0) {
            if (st.avail_in == 0 && pakitudJaanud > 0) {
                const zip_int64_t r =
                    zip_fread(z.get(), sisse.data(), std::min<zip_uint64_t>(sisse.size(), pakitudJaanud));
                if (r < 0) return katki(zipiLugemisviga(z.get()));
                if (r == 0) return katki(tolgi("fail on lühem kui zip-faili kataloog ütleb"));
                st.next_in = sisse.data();
                st.avail_in = static_cast<uint32_t>(r);
                pakitudJaanud -= static_cast<zip_uint64_t>(r);
            }
            const uint32_t sisseEnne = st.avail_in;
            const uint32_t valjaEnne = st.avail_out;
            if (isal_inflate(&st) != ISAL_DECOMP_OK) return katki(tolgi("vigane deflate-voog"));
            if (st.block_state == ISAL_BLOCK_FINISH) {
                lopp = true;
                break;
            }
            if (st.avail_in == sisseEnne && st.avail_out == valjaEnne && pakitudJaanud == 0) {
                return katki(tolgi("deflate-voog katkeb enne oma lõppu"));
            }
        }
        const uint32_t saadud = ruum - st.avail_out;
        antud += saadud;
        if (antud > suurus) return katki(tolgi("fail on pikem kui zip-faili kataloog ütleb"));
        if (lopp) {
            if (antud != suurus) return katki(tolgi("fail on lühem kui zip-faili kataloog ütleb"));
            if (st.crc != crc) return katki(tolgi("CRC-32 ei klapi: fail on rikutud"));
            if (muutunud()) return katki(muutus());
        }
        return saadud;
    }

    std::ptrdiff_t katki(std::string miks) {
        *viga = std::move(miks);
        lopp = true;
        return -1;
    }
};

// The open zip f, with the folder that holds its files.
Tulemus<std::unique_ptr<Feed>> kaustaga(std::unique_ptr<Feed> f) {
    const std::vector<std::string> nimed = liikmed(f->arhiiv);
    Tulemus<std::string> kaust = leiaKaust(f->tee, nimed);
    if (!kaust) return kaust.viga();
    f->kaust = *kaust;
    std::vector<std::string> omad;  // the names in the folder
    for (const std::string& n : nimed) {
        if (n.size() > f->kaust.size() && n.compare(0, f->kaust.size(), f->kaust) == 0 &&
            n.find('/', f->kaust.size()) == std::string::npos) {
            omad.push_back(n.substr(f->kaust.size()));
        }
    }
    if (std::optional<Viga> v = nimedeViga(*f, omad)) return *v;
    return f;
}

// The zip's own check of what it holds: its local headers against its
// directory, a name twice.
constexpr int kZipLipud = ZIP_RDONLY | ZIP_CHECKCONS;

// A reader of the zip's member indeks, named mis in messages: a deflated
// one inflated by ISA-L, the others by libzip, each checked against the
// directory's CRC-32 and size at its end.
Tulemus<Lugeja> avaLiige(const Feed& f, zip_uint64_t indeks, const std::string& mis) {
    const std::shared_ptr<std::string> viga = f.lugemisviga;
    // The zip as opened, to tell at each member's end whether it changed.
    const std::function<bool()> zipMuutus = [fd = f.zipiFd, st = f.zipiSeis] {
        return st && muutunud(fd, *st);
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(f.arhiiv, indeks, 0, &st) != 0) {
        return vigane(mis, zipiViga(zip_error_code_zip(zip_get_error(f.arhiiv))));
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        return vigane(mis, tolgi("fail on krüpteeritud"));
    }
    constexpr zip_uint64_t kVaja = ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    const bool deflate = (st.valid & kVaja) == kVaja && st.comp_method == ZIP_CM_DEFLATE;
    zip_file_t* const z = zip_fopen_index(f.arhiiv, indeks, deflate ? ZIP_FL_COMPRESSED : 0);
    if (z == nullptr) return vigane(mis, zipiViga(zip_error_code_zip(zip_get_error(f.arhiiv))));
    const std::shared_ptr<zip_file_t> lahti(z, [](zip_file_t* p) { zip_fclose(p); });
    if (!deflate) {
        // libzip checks the CRC of what it inflates or reads as it stands.
        return Lugeja([lahti, viga, zipMuutus, katkesta = f.katkesta](char* buf, size_t n) -> std::ptrdiff_t {
            if (katkesta) {
                if (std::string miks = katkesta(); !miks.empty()) {
                    *viga = std::move(miks);
                    return -1;
                }
            }
            const zip_int64_t r = zip_fread(lahti.get(), buf, n);
            if (r < 0) *viga = zipiLugemisviga(lahti.get());
            if (r == 0 && zipMuutus()) {
                *viga = muutus();
                return -1;
            }
            return r < 0 ? -1 : static_cast<std::ptrdiff_t>(r);
        });
    }
    auto inf = std::make_shared<Inflaator>();
    inf->z = lahti;
    inf->viga = viga;
    inf->katkesta = f.katkesta;
    inf->pakitudJaanud = st.comp_size;
    inf->suurus = st.size;
    inf->crc = st.crc;
    inf->muutunud = zipMuutus;
    isal_inflate_init(&inf->st);
    inf->st.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC-32 of what it gives
    return Lugeja([inf](char* buf, size_t n) { return inf->loe(buf, n); });
}

}  // namespace

AvatudFail::~AvatudFail() {
    if (fd >= 0) ::close(fd);
}

Feed::~Feed() {
    if (arhiiv != nullptr) zip_discard(arhiiv);
    if (zipiFd >= 0) ::close(zipiFd);
}

Tulemus<std::unique_ptr<Feed>> avaFeed(const std::string& tee) {
    auto f = std::make_unique<Feed>();
    f->tee = tee;
    struct stat st;
    if (::stat(tee.c_str(), &st) != 0) {
        const int e = errno;
        return vigane(tee, e == ENOENT ? tolgi("sellist faili ega kausta ei ole")
                                       : tolgi("ei saa lugeda: {1}", susteemiPohjus(e)));
    }
    if (S_ISDIR(st.st_mode)) {
        DIR* const d = ::opendir(tee.c_str());
        if (d == nullptr) return vigane(tee, tolgi("ei saa lugeda: {1}", susteemiPohjus(errno)));
        std::vector<std::string> nimed;
        while (const dirent* e = ::readdir(d)) nimed.emplace_back(e->d_name);
        ::closedir(d);
        if (std::optional<Viga> v = nimedeViga(*f, nimed)) return *v;
        return f;
    }
    const int fd = avaLugemiseks(tee, &st);
    if (fd < 0) return vigane(tee, tolgi("ei saa lugeda: {1}", susteemiPohjus(errno)));
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return vigane(tee, tolgi("ei ole tavaline fail ega kaust"));
    }
    // libzip takes fd for its own and closes it; a copy tells of changes.
    f->zipiFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (f->zipiFd < 0) {
        const int e = errno;
        ::close(fd);
        return vigane(tee, tolgi("ei saa lugeda: {1}", susteemiPohjus(e)));
    }
    f->zipiSeis = st;
    int kood = 0;
    f->arhiiv = zip_fdopen(fd, kZipLipud, &kood);
    if (f->arhiiv == nullptr) {
        ::close(fd);
        return vigane(tee, zipiViga(kood));
    }
    return kaustaga(std::move(f));
}

Tulemus<std::unique_ptr<Feed>> avaZip(std::string baidid, const std::string& tee) {
    auto f = std::make_unique<Feed>();
    f->tee = tee;
    f->baidid = std::move(baidid);
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* const allikas = zip_source_buffer_create(f->baidid.data(), f->baidid.size(), 0, &e);
    if (allikas != nullptr) {
        f->arhiiv = zip_open_from_source(allikas, kZipLipud, &e);
        if (f->arhiiv == nullptr) zip_source_free(allikas);
    }
    const int kood = zip_error_code_zip(&e);
    zip_error_fini(&e);
    if (f->arhiiv == nullptr) return vigane(tee, zipiViga(kood));
    return kaustaga(std::move(f));
}

Tulemus<std::optional<Lugeja>> avaFail(const Feed& f, std::string_view nimi) {
    const std::shared_ptr<std::string> viga = f.lugemisviga;
    if (f.arhiiv == nullptr) {
        std::shared_ptr<AvatudFail> a;
        if (const auto j = f.failid.find(nimi); j != f.failid.end()) {
            a = j->second;
            if (muutunud(a->fd, a->st)) return vigane(failiNimi(f, nimi), muutus());
        } else {
            a = std::make_shared<AvatudFail>();
            a->fd = avaLugemiseks(f.tee + "/" + std::string(nimi), &a->st);
            if (a->fd < 0) {
                if (errno == ENOENT) return std::optional<Lugeja>();
                return vigane(failiNimi(f, nimi), tolgi("ei saa avada: {1}", susteemiPohjus(errno)));
            }
            if (!S_ISREG(a->st.st_mode)) return vigane(failiNimi(f, nimi), tolgi("ei ole tavaline fail"));
            f.failid.emplace(std::string(nimi), a);
        }
        // From its start, whoever read it before.
        return std::optional<Lugeja>([a, viga, kus = off_t{0}](char* buf, size_t n) mutable -> std::ptrdiff_t {
            for (;;) {
                const ssize_t r = ::pread(a->fd, buf, n, kus);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    *viga = tolgi("ei saa lugeda: {1}", susteemiPohjus(errno));
                    return -1;
                }
                if (r == 0 && muutunud(a->fd, a->st)) {
                    *viga = muutus();
                    return -1;
                }
                kus += r;
                return r;
            }
        });
    }
    const std::string sees = f.kaust + std::string(nimi);
    const zip_int64_t i = zip_name_locate(f.arhiiv, sees.c_str(), 0);
    if (i < 0) return std::optional<Lugeja>();
    Tulemus<Lugeja> l = avaLiige(f, static_cast<zip_uint64_t>(i), failiNimi(f, nimi));
    if (!l) return l.viga();
    return std::optional<Lugeja>(std::move(*l));
}

Tulemus<> kontrolliLiikmed(const Feed& f, uint64_t enim) {
    if (f.arhiiv == nullptr) return korras;
    const zip_int64_t n = zip_get_num_entries(f.arhiiv, 0);
    uint64_t kokku = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(f.arhiiv, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
            kokku += std::min<uint64_t>(st.size, UINT64_MAX - kokku);
        }
    }
    if (kokku > enim) {
        return vigane(f.tee, tolgi("zip-faili failid on lahtipakituna {1} baiti, rohkem kui {2}, mida feed võib olla",
                                   std::to_string(kokku), std::to_string(enim)));
    }
    std::vector<char> puhver(std::size_t{1} << 20);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* const nimi = zip_get_name(f.arhiiv, static_cast<zip_uint64_t>(i), 0);
        const std::string mis = f.tee + "/" + (nimi != nullptr ? nimi : "?");
        if (nimi != nullptr && *nimi != '\0' && nimi[std::strlen(nimi) - 1] == '/') continue;  // a folder
        Tulemus<Lugeja> l = avaLiige(f, static_cast<zip_uint64_t>(i), mis);
        if (!l) return l.viga();
        for (std::ptrdiff_t r; (r = (*l)(puhver.data(), puhver.size())) != 0;) {
            if (r < 0) return vigane(mis, *f.lugemisviga);
        }
    }
    return korras;
}


std::string failiNimi(const Feed& f, std::string_view nimi) {
    return f.tee + "/" + f.kaust + std::string(nimi);
}

std::string feediNimi(const Feed& f) {
    if (!f.nimi.empty()) return f.nimi;
    std::string t = f.tee;
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    const size_t kaldkriips = t.rfind('/');
    return kaldkriips == std::string::npos ? t : t.substr(kaldkriips + 1);
}
