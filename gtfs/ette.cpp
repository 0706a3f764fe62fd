#include "ette.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace {

// A reader that reads ahead on a thread of its own: the file is inflated
// while the bytes before are parsed. Blocks go round between the two sides:
// the thread fills a free one and queues it, the reader hands it out and
// frees it.
class Taust {
public:
    explicit Taust(Lugeja sisu) : sisu_(std::move(sisu)) {
        for (int i = 0; i < kPlokke; ++i) vabad_.emplace_back(new char[kPlokk]);
        niit_ = std::thread([this] {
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
                    const std::lock_guard<std::mutex> l(m_);
                    viga_ = true;
                }
                cv_.notify_all();
            }
        });
    }

    Taust(const Taust&) = delete;
    Taust& operator=(const Taust&) = delete;

    ~Taust() {
        {
            const std::lock_guard<std::mutex> l(m_);
            peatu_ = true;
        }
        cv_.notify_all();
        niit_.join();
    }

    std::ptrdiff_t loe(char* buf, std::size_t n) {
        if (kus_ == praegu_.second) {
            std::unique_lock<std::mutex> l(m_);
            if (praegu_.first) vabad_.push_back(std::move(praegu_.first));
            praegu_ = {};
            kus_ = 0;
            cv_.notify_all();
            cv_.wait(l, [this] { return !valmis_.empty() || lopp_ || viga_; });
            if (valmis_.empty()) return viga_ ? -1 : 0;
            praegu_ = std::move(valmis_.front());
            valmis_.pop_front();
        }
        const std::size_t k = std::min(n, praegu_.second - kus_);
        std::memcpy(buf, praegu_.first.get() + kus_, k);
        kus_ += k;
        return static_cast<std::ptrdiff_t>(k);
    }

private:
    static constexpr int kPlokke = 3;
    static constexpr std::size_t kPlokk = std::size_t{1} << 20;

    void tooda() {
        for (;;) {
            std::unique_ptr<char[]> plokk;
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [this] { return !vabad_.empty() || peatu_; });
                if (peatu_) return;
                plokk = std::move(vabad_.back());
                vabad_.pop_back();
            }
            std::size_t tais = 0;
            bool otsas = false;
            bool katki = false;
            while (tais < kPlokk) {
                const std::ptrdiff_t r = sisu_(plokk.get() + tais, kPlokk - tais);
                if (r <= 0) {
                    otsas = r == 0;
                    katki = r < 0;
                    break;
                }
                tais += static_cast<std::size_t>(r);
            }
            {
                const std::lock_guard<std::mutex> l(m_);
                if (tais > 0) valmis_.emplace_back(std::move(plokk), tais);
                lopp_ = otsas;
                viga_ = katki;
            }
            cv_.notify_all();
            if (otsas || katki) return;
        }
    }

    Lugeja sisu_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<char[]>> vabad_;
    std::deque<std::pair<std::unique_ptr<char[]>, std::size_t>> valmis_;  // a block and how much of it is filled
    bool lopp_ = false;
    bool viga_ = false;
    bool peatu_ = false;
    std::pair<std::unique_ptr<char[]>, std::size_t> praegu_;  // the block being handed out, only the reader's
    std::size_t kus_ = 0;
    std::thread niit_;
};

}  // namespace

Lugeja ette(Lugeja sisu) {
    auto t = std::make_shared<Taust>(std::move(sisu));
    return [t](char* buf, std::size_t n) { return t->loe(buf, n); };
}
