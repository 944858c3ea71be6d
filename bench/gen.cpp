// korval_benchgen DIR N: writes the files of a benchmark run into DIR: the
// customer table CUST.DBF with N records, the empty work table KORVAL.DBF
// and the letter BENCH.LTR.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/dataset.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    long n = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc != 3 || *end != '\0' || n < 0 || n > 100000000L) {
        std::fprintf(stderr, "usage: korval_benchgen DIR N   (0 <= N <= 100000000)\n");
        return 2;
    }
    if (!korval::bench::write_run_files(argv[1], n)) {
        std::fprintf(stderr, "korval_benchgen: cannot write into %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
