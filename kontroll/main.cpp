// bussiaeg-kontroll: checks timetables for what the program would lose or
// misread.
//
//     bussiaeg-kontroll [-h | --help | --version] [--] [FILE]...
//
// Each FILE is a timetable's path, checked in turn; "-" is standard input.
// Without one, the program's own fixed place. Findings and each file's
// summary go to standard output, the checker's own complaints to the error
// stream, in the keeper's language (keel.h). Exit status 0 when no file has
// a finding, 1 when one has; 2 when a file cannot be opened or read (the
// others are checked all the same), on a wrong command line, or when the
// report cannot be written, which ends the run at once.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kanal.h"
#include "keel.h"
#include "konsool.h"
#include "kontroll.h"
#include "plaan.h"

namespace {

std::string kasutus() {
    return tolgi("kasutus: bussiaeg-kontroll [-h] [--version] [--] [FAIL]...\n");
}

std::string abi() {
    return tolgi("\n"
                 "Kontrollib bussiaja sõiduplaane: loeb iga faili nii, nagu programm bussiaeg seda loeb, ja\n"
                 "teatab kõigest, mida programm kaotaks või loeks teisiti, kui kirjutaja mõtles: minutid\n"
                 "pärast rea viimast tühikut, kaks tühikut järjest, eraldaja, mis ei ole tühik, read, mis\n"
                 "ei ole kommentaar ega sisalda koolonit, tunnid ja minutid, mis ei ole puhtad arvud,\n"
                 "juhtmärgid, UTF-8 BOM, UTF-16 kodeering, väljumised, mis ei ole ajalises järjekorras,\n"
                 "ja fail, milles ei ole ühtki väljumist. Iga leid on rida „FAIL:REA_NR: teade“, iga faili\n"
                 "lõpus kokkuvõte; faili leide näidatakse kuni sada.\n"
                 "\n"
                 "Ilma FAIL-ita kontrollitakse faili ../../Sulvak11.txt, kust programm selle leiab; - loeb\n"
                 "standardsisendit.\n") +
           tolgi("\n"
                 "  -h, --help     see abi\n"
                 "      --version  programmi nimi ja versioon\n") +
           tolgi("\n"
                 "Lõpetamise olek:\n"
                 "  0  ühelgi failil ei ole leide\n"
                 "  1  on leide\n"
                 "  2  faili ei saa avada või lugeda, käsurida on vale või väljundit ei saa kirjutada\n");
}

// How the check of one file ended: as the exit status counts it, or with
// the report broken off.
enum Olek : int { kPuhas = 0, kLeide = 1, kViga = 2, kKatki = 3 };

// Checks the file path ("-" standard input) and reports on it.
Olek kontrolliFail(const std::string& path, const Kirjutaja& out, const Kirjutaja& err) {
    const bool sisend = path == "-";
    const int fd = sisend ? 0 : ava(path.c_str());
    if (fd < 0) {
        const std::string pohjus = std::strerror(errno);
        err("bussiaeg-kontroll: " + taida(koodis(tolgitud("{1}: ei saa avada: {2}")), {path, pohjus}) + "\n");
        return kViga;
    }
    errno = 0;
    const Kontroll k = kontrolli(fdLugeja(fd), path, out, kTerminaliKood);
    const int e = errno;
    if (!sisend) sulge(fd);
    if (k.seis == Seis::kirjutusviga) return kKatki;
    if (k.seis == Seis::lugemisviga) {
        const std::string pohjus = e != 0 ? std::strerror(e) : "";
        err("bussiaeg-kontroll: " +
            taida(koodis(e != 0 ? tolgitud("{1}: ei saa lugeda: {2}") : tolgitud("{1}: ei saa lugeda")),
                  {path, pohjus}) +
            "\n");
    }
    if (k.seis != Seis::korras) return kViga;
    return k.leide == 0 ? kPuhas : kLeide;
}

int kasurealt(int argc, char** argv, const Kirjutaja& out, const Kirjutaja& err) {
    enum { kVersioon = 1000 };
    static const option kVotmed[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersioon}, {nullptr, 0, nullptr, 0}};
    opterr = 0;  // its messages are English; these are the checker's own
    for (int c; (c = getopt_long(argc, argv, "h", kVotmed, nullptr)) != -1;) {
        switch (c) {
            case 'h':
                return out(koodis(kasutus() + abi())) ? 0 : 2;
            case kVersioon:
                return out("bussiaeg-kontroll " BUSSIAEG_VERSION "\n") ? 0 : 2;
            default:
                err(koodis("bussiaeg-kontroll: " + tolgi("„{1}“: tundmatu võti", argv[optind - 1]) + "\n" +
                           kasutus()));
                return 2;
        }
    }
    std::vector<std::string> failid(argv + optind, argv + argc);
    if (failid.empty()) failid.emplace_back(kPlaan);
    int olek = kPuhas;
    for (const std::string& path : failid) {
        const Olek o = kontrolliFail(path, out, err);
        // Nothing more can be reported.
        if (o == kKatki) return kViga;
        olek = std::max<int>(olek, o);
    }
    return olek;
}

}  // namespace

int main(int argc, char** argv) {
    seaKeel("bussiaeg-kontroll");
    suletudToruOnViga();
    kasutaKoodilehte();
    return kasurealt(argc, argv, fdKirjutaja(1), fdKirjutaja(2));
}
