// The least work the dialogue allows, as a yardstick for the whole-process
// benchmark: read both inputs in large blocks with constant work per byte,
// write one line per entry of the timetable (an entry being a digit followed
// by a space) and one answer per word typed, each in a write of its own, after
// a first prompt. Its answers are not the program's; its system calls are.
#include <unistd.h>

#include <fcntl.h>

namespace {

bool tyhi(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

int main() {
    static char buf[1 << 16];
    const int fd = open("../../Sulvak11.txt", O_RDONLY);
    if (fd < 0) return 1;
    char prev = 0;
    char rida[] = "06:05\n";
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == ' ' && prev >= '0' && prev <= '9') {
                if (write(1, rida, sizeof rida - 1) < 0) return 1;
            }
            prev = buf[i];
        }
    }
    close(fd);

    static const char prompt[] = "Sisesta kellaaeg hh:mm ";
    static const char vastus[] = "Buss tuleb 5 minuti p\xe4" "rast\nSisesta kellaaeg hh:mm ";
    if (write(1, prompt, sizeof prompt - 1) < 0) return 1;
    bool sees = false;
    for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            const bool t = tyhi(buf[i]);
            if (t && sees && write(1, vastus, sizeof vastus - 1) < 0) return 1;
            sees = !t;
        }
    }
    if (sees && write(1, vastus, sizeof vastus - 1) < 0) return 1;
    return 0;
}
