// Reading a large file ahead, on a thread of its own: while the parser
// splits the lines of one block, the next is inflated.
#pragma once

#include <cstddef>
#include <memory>

#include "kanal.h"

// Blocks of what sisu reads, read ahead by a thread of its own, so that a
// large file is inflated while its bytes before are parsed; sisu's reads
// are made by that thread only. A block is handed out where it was filled,
// with room before it for the bytes a reader keeps of the blocks before,
// which it copies there: no other byte is copied.
class Ennakko {
public:
    static constexpr std::size_t kPlokk = std::size_t{1} << 20;  // the bytes a block holds
    static constexpr std::size_t kEes = std::size_t{64} << 10;   // the room before it
    static constexpr std::size_t kTaga = 64;                     // and after it, for a scan to read

    explicit Ennakko(Lugeja sisu);
    ~Ennakko();
    Ennakko(const Ennakko&) = delete;
    Ennakko& operator=(const Ennakko&) = delete;

    // The next block, at p: how many bytes it holds, 0 at the end of the
    // file, -1 when a read failed. The room before p and after its bytes is
    // the caller's to write. The block handed out before stays as it is
    // until the next call, so that what is kept of it can be copied.
    std::ptrdiff_t anna(char*& p);

private:
    struct Taust;
    std::unique_ptr<Taust> t_;
};
