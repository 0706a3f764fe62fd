// The floor of bench/gtfs.py: a zip member inflated by ISA-L and thrown
// away, as the importer's reader gets it before any of its own work.
//
//     bussiaeg_inflate FEED.zip MEMBER
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bussiaeg_inflate FEED.zip MEMBER\n");
        return 2;
    }
    int kood = 0;
    zip_t* const z = zip_open(argv[1], ZIP_RDONLY, &kood);
    zip_stat_t st;
    if (z == nullptr || zip_stat(z, argv[2], 0, &st) != 0 || st.comp_method != ZIP_CM_DEFLATE) {
        std::fprintf(stderr, "%s: no deflated %s\n", argv[1], argv[2]);
        return 2;
    }
    zip_file_t* const f = zip_fopen(z, argv[2], ZIP_FL_COMPRESSED);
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
        if (isal_inflate(&s) != ISAL_DECOMP_OK) return 1;
        antud += valja.size() - s.avail_out;
        if (s.block_state == ISAL_BLOCK_FINISH) break;
    }
    zip_fclose(f);
    zip_discard(z);
    return antud == st.size && s.crc == st.crc ? 0 : 1;
}
