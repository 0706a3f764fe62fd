// Fuzz target: any bytes as a typed word. The conversion must agree with C's
// strtol (which saturates at the long range) narrowed to 32 bits, and the
// clock time with its definition from the two texts around the first colon.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "dialoog.h"
#include "eeldus.h"

namespace {

int64_t kitsenda(int64_t v) {
    return v < std::numeric_limits<int32_t>::min()   ? std::numeric_limits<int32_t>::min()
           : v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : v;
}

// The reference value: strtol over the text as a C string, so it also ends at
// the first NUL byte, as atoi would.
int64_t viide(std::string_view s) {
    const std::string c(s);
    return kitsenda(std::strtol(c.c_str(), nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view aeg(reinterpret_cast<const char*>(data), size);
    const size_t koolon = aeg.find(':');
    const std::string_view hh = aeg.substr(0, koolon);
    const std::string_view mm = koolon == std::string_view::npos ? aeg : aeg.substr(koolon + 1);
    EELDA(arv(hh) == viide(hh));
    EELDA(arv(mm) == viide(mm));
    EELDA(minuteid(aeg) == kitsenda(viide(hh) * 60 + viide(mm)));
    return 0;
}
