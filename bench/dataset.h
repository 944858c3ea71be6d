// The files of a benchmark run, made the same way for the end-to-end
// timing (korval_benchgen) and for the micro-benchmarks.
#pragma once

#include <string>

namespace korval::bench {

// The customer table: ten fields of text, number, date and logical, and n
// records from a fixed seed. False when the file cannot be written.
bool write_customers(const std::string& path, long n);
// The empty work table: one character field TEXT, 80 wide.
bool write_work_table(const std::string& path);
// The letter: table CUST, margins 8 and 72, twenty text lines with ten
// macros; every text line after the first begins with a blank.
bool write_letter(const std::string& path);
// All three into dir: CUST.DBF, KORVAL.DBF and BENCH.LTR.
bool write_run_files(const std::string& dir, long n);

// The workloads beside the benchmark letter ("letter"): each writes a table
// of n records, the work table, the letter BENCH.LTR and the keys of the
// run (the letter's name and the condition) as BENCH.KEY. False for a
// name that is none of kWorkloads, or when a file cannot be written.
extern const char* const kWorkloads[];
extern const int kWorkloadCount;
bool write_workload(const std::string& dir, long n, const std::string& workload);

}  // namespace korval::bench
