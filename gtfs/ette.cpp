#include "ette.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>

// Blocks go round between the two sides: the thread fills a free one and
// queues it, the reader takes it, and frees it when it takes the one after
// the next.
struct Ennakko::Taust {
    static constexpr int kPlokke = 4;  // two the reader holds, two to fill
    using Mahuti = std::unique_ptr<char[]>;  // a block with its room before and after

    explicit Taust(Lugeja s) : sisu(std::move(s)) {
        for (int i = 0; i < kPlokke; ++i) vabad.emplace_back(new char[kEes + kPlokk + kTaga]);
        niit = std::thread([this] {
            // The process's signals are the main thread's to take: a timer's
            // alarm, say, must find the thread it is meant for.
            sigset_t koik;
            sigfillset(&koik);
            pthread_sigmask(SIG_BLOCK, &koik, nullptr);
            try {
                tooda();
            } catch (...) {
                // Memory, say: a read that fails, for the reader to tell.
                {
                    const std::lock_guard<std::mutex> l(m);
                    viga = true;
                }
                cv.notify_all();
            }
        });
    }

    ~Taust() {
        {
            const std::lock_guard<std::mutex> l(m);
            peatu = true;
        }
        cv.notify_all();
        niit.join();
    }

    void tooda() {
        for (;;) {
            Mahuti plokk;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [this] { return !vabad.empty() || peatu; });
                if (peatu) return;
                plokk = std::move(vabad.back());
                vabad.pop_back();
            }
            std::size_t tais = 0;
            bool otsas = false;
            bool katki = false;
            while (tais < kPlokk) {
                const std::ptrdiff_t r = sisu(plokk.get() + kEes + tais, kPlokk - tais);
                if (r <= 0) {
                    otsas = r == 0;
                    katki = r < 0;
                    break;
                }
                tais += static_cast<std::size_t>(r);
            }
            {
                const std::lock_guard<std::mutex> l(m);
                if (tais > 0) valmis.emplace_back(std::move(plokk), tais);
                lopp = otsas;
                viga = katki;
            }
            cv.notify_all();
            if (otsas || katki) return;
        }
    }

    std::ptrdiff_t anna(char*& p) {
        std::unique_lock<std::mutex> l(m);
        if (eelmine) vabad.push_back(std::move(eelmine));
        eelmine = std::move(praegu);
        cv.notify_all();
        cv.wait(l, [this] { return !valmis.empty() || lopp || viga; });
        if (valmis.empty()) return viga ? -1 : 0;
        praegu = std::move(valmis.front().first);
        const std::size_t n = valmis.front().second;
        valmis.pop_front();
        p = praegu.get() + kEes;
        return static_cast<std::ptrdiff_t>(n);
    }

    Lugeja sisu;
    std::mutex m;
    std::condition_variable cv;
    std::vector<Mahuti> vabad;
    std::deque<std::pair<Mahuti, std::size_t>> valmis;  // a block and how much of it is filled
    bool lopp = false;
    bool viga = false;
    bool peatu = false;
    Mahuti praegu, eelmine;  // the blocks handed out last and before, only the reader's
    std::thread niit;
};

Ennakko::Ennakko(Lugeja sisu) : t_(std::make_unique<Taust>(std::move(sisu))) {}

Ennakko::~Ennakko() = default;

std::ptrdiff_t Ennakko::anna(char*& p) { return t_->anna(p); }
