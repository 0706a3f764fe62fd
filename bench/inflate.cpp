// The floor of bench/gtfs.py: zip members inflated by ISA-L, one after
// another, each checked against its CRC-32 and size and thrown away, as
// the importer's reader gets them before any of its own work.
//
//     bussiaeg_inflate FEED.zip MEMBER...
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <cstdio>
#include <vector>

namespace {

// Whether the member nimi of z inflates whole to what the directory says.
bool inflate(zip_t* z, const char* nimi) {
    zip_stat_t st;
    if (zip_stat(z, nimi, 0, &st) != 0 || st.comp_method != ZIP_CM_DEFLATE) {
        std::fprintf(stderr, "no deflated %s\n", nimi);
        return false;
    }
    zip_file_t* const f = zip_fopen(z, nimi, ZIP_FL_COMPRESSED);
    inflate_state s;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP_NO_HDR;
    std::vector<uint8_t> sisse(1 << 18), valja(1 << 20);
    zip_uint64_t antud = 0;
    for (;;) {
        if (s.avail_in == 0) {
            const zip_int64_t n = zip_fread(f, sisse.data(), sisse.size());
            if (n <= 0) break;
            s.next_in = sisse.data();
            s.avail_in = static_cast<uint32_t>(n);
        }
        s.next_out = valja.data();
        s.avail_out = static_cast<uint32_t>(valja.size());
        if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
        antud += valja.size() - s.avail_out;
        if (s.block_state == ISAL_BLOCK_FINISH) break;
    }
    zip_fclose(f);
    return antud == st.size && s.crc == st.crc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bussiaeg_inflate FEED.zip MEMBER...\n");
        return 2;
    }
    int kood = 0;
    zip_t* const z = zip_open(argv[1], ZIP_RDONLY, &kood);
    if (z == nullptr) {
        std::fprintf(stderr, "%s: no zip\n", argv[1]);
        return 2;
    }
    bool hea = true;
    for (int i = 2; i < argc; ++i) hea = inflate(z, argv[i]) && hea;
    zip_discard(z);
    return hea ? 0 : 1;
}
