// bussiaeg-kontroll: checks a timetable for what the program would lose or
// misread.
//
//     bussiaeg-kontroll [-h | --help | --version] [--] [FILE]
//
// FILE is the timetable's path, by default the program's own fixed place;
// "-" is standard input. Findings and the summary go to standard output, the
// checker's own complaints to the error stream. Exit status 0 with no
// findings, 1 with findings, 2 when the file cannot be opened or read, on a
// wrong command line, or when the report cannot be written.
#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "kanal.h"
#include "konsool.h"
#include "kontroll.h"
#include "plaan.h"

namespace {

constexpr std::string_view kKasutus = "kasutus: bussiaeg-kontroll [-h] [--version] [--] [FAIL]\n";

constexpr std::string_view kAbi =
    "\n"
    "Kontrollib bussiaja sõiduplaani: loeb faili nii, nagu programm bussiaeg seda loeb, ja\n"
    "teatab kõigest, mida programm kaotaks või loeks teisiti, kui kirjutaja mõtles: minutid\n"
    "pärast rea viimast tühikut, kaks tühikut järjest, eraldaja, mis ei ole tühik, read, mis\n"
    "ei ole kommentaar ega sisalda koolonit, tunnid ja minutid, mis ei ole puhtad arvud,\n"
    "juhtmärgid, UTF-8 BOM, UTF-16 kodeering, väljumised, mis ei ole ajalises järjekorras,\n"
    "ja fail, milles ei ole ühtki väljumist. Iga leid on rida „FAIL:REA_NR: teade“, viimaks\n"
    "kokkuvõte; leide näidatakse kuni sada.\n"
    "\n"
    "FAIL on vaikimisi ../../Sulvak11.txt, kust programm selle leiab; - loeb\n"
    "standardsisendit.\n"
    "\n"
    "  -h, --help     see abi\n"
    "      --version  programmi nimi ja versioon\n"
    "\n"
    "Lõpetamise olek:\n"
    "  0  leide ei ole\n"
    "  1  on leide\n"
    "  2  faili ei saa avada või lugeda, käsurida on vale või väljundit ei saa kirjutada\n";

int kasurealt(int argc, char** argv, const Kirjutaja& out, const Kirjutaja& err) {
    const auto kasutus = [&](const std::string& miks) {
        if (!miks.empty()) err(koodis("bussiaeg-kontroll: " + miks + "\n"));
        err(kKasutus);
        return 2;
    };
    enum { kVersioon = 1000 };
    static const option kVotmed[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersioon}, {nullptr, 0, nullptr, 0}};
    opterr = 0;  // its messages are English; these are the checker's own
    for (int c; (c = getopt_long(argc, argv, "h", kVotmed, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                return out(std::string(kKasutus) + koodis(kAbi)) ? 0 : 2;
            case kVersioon:
                return out("bussiaeg-kontroll " BUSSIAEG_VERSION "\n") ? 0 : 2;
            default:
                return kasutus("„" + std::string(argv[optind - 1]) + "“: tundmatu võti");
        }
    }
    if (argc - optind > 1) return kasutus("„" + std::string(argv[optind + 1]) + "“: liigne argument");
    const std::string path = optind < argc ? argv[optind] : kPlaan;
    const bool sisend = path == "-";
    const int fd = sisend ? 0 : ava(path.c_str());
    if (fd < 0) {
        err("bussiaeg-kontroll: " + path + ": " + koodis("ei saa avada: ") + std::strerror(errno) + "\n");
        return 2;
    }
    errno = 0;
    const Kontroll k = kontrolli(fdLugeja(fd), sisend ? "-" : path, out, kTerminaliKood);
    const int e = errno;
    if (!sisend) sulge(fd);
    if (k.seis == Seis::lugemisviga) {
        err("bussiaeg-kontroll: " + path + ": " + koodis("ei saa lugeda") +
            (e != 0 ? std::string(": ") + std::strerror(e) : "") + "\n");
    }
    if (k.seis != Seis::korras) return 2;
    return k.leide == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    suletudToruOnViga();
    kasutaKoodilehte();
    return kasurealt(argc, argv, fdKirjutaja(1), fdKirjutaja(2));
}
