// korval_benchgen DIR N [WORKLOAD]: writes the files of a benchmark run into
// DIR: the table CUST.DBF with N records, the empty work table KORVAL.DBF,
// the letter BENCH.LTR and the keys of the run BENCH.KEY. The workload
// (default "letter", the benchmark letter) is one of kWorkloads.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/dataset.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    long n = argc >= 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc < 3 || argc > 4 || *end != '\0' || n < 0 || n > 100000000L) {
        std::fprintf(stderr, "usage: korval_benchgen DIR N [WORKLOAD]   (0 <= N <= 100000000)\n");
        return 2;
    }
    const std::string workload = argc == 4 ? argv[3] : "letter";
    if (!korval::bench::write_workload(argv[1], n, workload)) {
        std::fprintf(stderr, "korval_benchgen: cannot write workload %s into %s: %s\n",
                     workload.c_str(), argv[1], errno ? std::strerror(errno) : "no such workload");
        return 1;
    }
    return 0;
}
