// End-to-end benchmark: times Vendrak on the largest package set and Ostrel on
// a seven-package .lvq file against dd copying the same number of bytes, and
// tsbinfo --check (and its report, digests included) on the largest set's file
// against sha256sum reading it (the report also against nettle-hash, which
// hashes as tsbinfo does), tsbinfo --version against sha256sum --version (the
// cost of starting each), and tsbinfo --verify of that file against the same
// Vendrak command rebuilding it plus cmp, each command alternating with its
// baseline within one run, and reports for each the median and 90th
// percentile times, their ratios to the baseline's, and peak resident memory.
// Opening and checking the file through the C library (and through the Python
// module, when it can be imported) is timed inside a process of its own in
// each round, against tsbinfo --check less the start of a process (and the
// Python call against the C call). tsbinfo --html is timed against the text
// report of the same file, and the size of its page is given.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "command_timing.h"

namespace {

// On the same file, tsbinfo's report (every digest included) at most 0.6
// times as slow as sha256sum, and tsbinfo --check at most 0.2 times as slow.
constexpr double kReportMedianTarget = 0.60;
constexpr double kCheckMedianTarget = 0.20;
constexpr long kVendrakRssTargetKib = 8 * 1024;
// Against the whole, durable replacement of replace_reference.c: median at
// most 1.0 times, 90th percentile at most 1.1 times.
constexpr double kDurableMedianTarget = 1.00;
constexpr double kDurableP90Target = 1.10;
// tsbinfo --verify's median at most 1.5 times that of Vendrak and cmp, and its
// peak memory at most twice the file plus 8 MiB.
constexpr double kVerifyMedianTarget = 1.50;
constexpr long kVerifyRssSlackKib = 8 * 1024;
// Opening and checking through the C library at most what tsbinfo --check
// costs less the start of a process, and through Python at most twice the C
// call.
constexpr double kApiMedianTarget = 1.00;
constexpr double kPythonMedianTarget = 2.00;
// tsbinfo --html at most 1.2 times as slow as the text report of the same
// file, and its page of the largest set at most 300 kB.
constexpr double kHtmlMedianTarget = 1.20;
constexpr long kHtmlPageTargetBytes = 300 * 1000;
// Repeats of the open and check inside each process that times it; the
// median of them is that round's figure.
constexpr int kInProcessRepeats = 5;

struct Command {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
};

struct Samples {
    std::vector<double> seconds;
    std::vector<long> rss_kib;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 90th percentile by nearest rank: the smallest value that at least 90 %
// of the values do not exceed.
double percentile90(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t rank = (values.size() * 9 + 9) / 10;  // ceil(0.9 n), at least 1
    return values[rank - 1];
}

// total_num of the first package in a .tsb file, whose words are stored
// byte-reversed; 0 when the file cannot be read.
unsigned tsb_total_num(const std::string& path) {
    uint8_t head[12] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return got == sizeof head ? static_cast<unsigned>(head[9] | head[8] << 8) : 0;
}

long file_size(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

int run_checked(const Command& command, Samples* samples) {
    const TimedRun run = run_timed(command.program, command.args, command.cwd);
    if (run.exit_status != 0) {
        std::fprintf(stderr, "bench: %s failed (exit status %d)\n", command.label.c_str(),
                     run.exit_status);
        return -1;
    }
    if (samples != nullptr) {
        samples->seconds.push_back(run.seconds);
        samples->rss_kib.push_back(run.peak_rss_kib);
    }
    return 0;
}

// One round of an in-process timing: runs command, which prints "MEDIAN P90
// RSS_KIB", and adds its median and peak memory to samples. Returns the
// program's exit status (0 when the figures were read), or -1.
int run_in_process(const Command& command, Samples* samples) {
    const CapturedRun run = run_captured(command.program, command.args, command.cwd);
    if (run.exit_status != 0) {
        return run.exit_status;
    }
    double median_seconds = 0;
    double p90_seconds = 0;
    long rss_kib = 0;
    if (std::sscanf(run.output.c_str(), "%lf %lf %ld", &median_seconds, &p90_seconds, &rss_kib) !=
        3) {
        std::fprintf(stderr, "bench: %s printed no figures\n", command.label.c_str());
        return -1;
    }
    if (samples != nullptr) {
        samples->seconds.push_back(median_seconds);
        samples->rss_kib.push_back(rss_kib);
    }
    return 0;
}

Command dd_command(const std::string& dd, const std::string& dir, const std::string& source,
                   const std::string& target) {
    return {"dd (" + source + ")", dd, {"dd", "if=" + source, "of=" + target, "bs=64k"}, dir};
}

struct Result {
    std::string label;
    long bytes;
    double median_seconds;
    double copy_median_seconds;
    double median_ratio;  // median over the copy's median
    double p90_seconds;
    double copy_p90_seconds;
    double p90_ratio;  // 90th percentile over the copy's 90th percentile
    long peak_rss_kib;
    long copy_peak_rss_kib;
};

Result summarise(const std::string& label, long bytes, const Samples& tool, const Samples& copy) {
    const double tool_median = median(tool.seconds);
    const double copy_median = median(copy.seconds);
    const double tool_p90 = percentile90(tool.seconds);
    const double copy_p90 = percentile90(copy.seconds);
    return {label,
            bytes,
            tool_median,
            copy_median,
            tool_median / copy_median,
            tool_p90,
            copy_p90,
            tool_p90 / copy_p90,
            *std::max_element(tool.rss_kib.begin(), tool.rss_kib.end()),
            *std::max_element(copy.rss_kib.begin(), copy.rss_kib.end())};
}

// The C library's open and check against what tsbinfo --check costs once
// it runs: --check's median and 90th percentile less the median start of a
// process (tsbinfo --version).
Result api_row(long bytes, const Samples& api, const Samples& checks, const Samples& starts) {
    const double start = median(starts.seconds);
    Result row = summarise("C API open+check / --check-start", bytes, api, checks);
    row.copy_median_seconds -= start;
    row.copy_p90_seconds -= start;
    row.median_ratio = row.median_seconds / row.copy_median_seconds;
    row.p90_ratio = row.p90_seconds / row.copy_p90_seconds;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 15) {
        std::fprintf(stderr,
                     "usage: %s VENDRAK OSTREL DD NETWORK_INFO WORK_DIR RUNS TSBINFO SHA256SUM "
                     "REPLACE_REFERENCE CMP NETTLE_HASH API_OPEN_CHECK PYTHON "
                     "PYTHON_OPEN_CHECK\n"
                     "  WORK_DIR is created if missing; its inputs are made afresh.\n",
                     argv[0]);
        return 2;
    }
    const std::string vendrak = argv[1];
    const std::string ostrel = argv[2];
    const std::string dd = argv[3];
    const std::string network_info = argv[4];
    const std::string work = argv[5];
    const int runs = std::atoi(argv[6]);
    const std::string tsbinfo = argv[7];
    const std::string sha256sum = argv[8];
    const std::string reference = argv[9];
    const std::string cmp = argv[10];
    const std::string nettle_hash = argv[11];
    const std::string api_open_check = argv[12];
    const std::string python = argv[13];
    const std::string python_open_check = argv[14];
    if (runs < 1) {
        std::fprintf(stderr, "bench: RUNS must be at least 1\n");
        return 2;
    }

    const std::string set_dir = work + "/set";
    mkdir(work.c_str(), 0755);
    mkdir(set_dir.c_str(), 0755);
    if (make_maximum_set(set_dir, network_info) != 0 || make_lvq_file(work + "/input.lvq") != 0) {
        return 1;
    }

    const Command vendrak_run{
        "Vendrak",
        vendrak,
        {"Vendrak", "-r", "network_info.txt", "-v", "BENCH-1", "-o", "max_set", "params.txt"},
        set_dir};
    const Command ostrel_run{
        "Ostrel",
        ostrel,
        {"Ostrel", "-r", "set/network_info.txt", "-o", "lvq_out.tsb", "input.lvq"},
        work};

    // One untimed run of each makes the outputs whose sizes the copies use,
    // and warms the page cache for every input.
    if (run_checked(vendrak_run, nullptr) != 0 || run_checked(ostrel_run, nullptr) != 0) {
        return 1;
    }
    const unsigned packages = tsb_total_num(set_dir + "/max_set.tsb");
    if (packages != 7) {
        std::fprintf(stderr, "bench: Vendrak made %u packages where 7 were expected\n", packages);
        return 1;
    }
    const long vendrak_bytes = file_size(set_dir + "/max_set.tsb");
    const long ostrel_bytes = file_size(work + "/lvq_out.tsb");
    if (vendrak_bytes <= 0 || ostrel_bytes <= 0 ||
        make_copy_source(work + "/copy_vendrak.src", static_cast<uint64_t>(vendrak_bytes)) != 0 ||
        make_copy_source(work + "/copy_ostrel.src", static_cast<uint64_t>(ostrel_bytes)) != 0) {
        std::fprintf(stderr, "bench: outputs missing\n");
        return 1;
    }
    const Command vendrak_copy = dd_command(dd, work, "copy_vendrak.src", "copy_vendrak.dst");
    const Command ostrel_copy = dd_command(dd, work, "copy_ostrel.src", "copy_ostrel.dst");
    const auto replacement = [&](const std::string& source, const std::string& target, bool sync) {
        std::vector<std::string> args = {"replace_reference"};
        if (!sync) {
            args.push_back("--no-sync");
        }
        args.insert(args.end(), {source, target});
        return Command{std::string("reference") + (sync ? "" : " without syncs"), reference, args,
                       work};
    };
    const Command vendrak_durable = replacement("copy_vendrak.src", "durable_vendrak.dst", true);
    const Command ostrel_durable = replacement("copy_ostrel.src", "durable_ostrel.dst", true);
    const Command vendrak_unsynced = replacement("copy_vendrak.src", "unsynced_vendrak.dst", false);
    const Command ostrel_unsynced = replacement("copy_ostrel.src", "unsynced_ostrel.dst", false);
    for (const Command* command : {&vendrak_copy, &ostrel_copy, &vendrak_durable, &ostrel_durable,
                                   &vendrak_unsynced, &ostrel_unsynced}) {
        if (run_checked(*command, nullptr) != 0) {
            return 1;
        }
    }

    const Command check_run{
        "tsbinfo --check", tsbinfo, {"tsbinfo", "--check", "max_set.tsb"}, set_dir};
    const Command report_run{"tsbinfo", tsbinfo, {"tsbinfo", "max_set.tsb"}, set_dir};
    const Command digest_run{"sha256sum", sha256sum, {"sha256sum", "max_set.tsb"}, set_dir};
    const Command nettle_run{
        "nettle-hash", nettle_hash, {"nettle-hash", "-a", "sha256", "max_set.tsb"}, set_dir};
    const Command html_run{"tsbinfo --html", tsbinfo, {"tsbinfo", "--html", "max_set.tsb"}, set_dir};
    const Command html_page_run{"tsbinfo --html -o",
                                tsbinfo,
                                {"tsbinfo", "--html", "-o", "max_set.html", "max_set.tsb"},
                                set_dir};
    const Command version_run{"tsbinfo --version", tsbinfo, {"tsbinfo", "--version"}, set_dir};
    const Command digest_version_run{
        "sha256sum --version", sha256sum, {"sha256sum", "--version"}, set_dir};
    const std::string repeats = std::to_string(kInProcessRepeats);
    const Command api_run{"C API open and check",
                          api_open_check,
                          {"api_open_check", "max_set.tsb", repeats},
                          set_dir};
    const Command python_run{"Python open and check",
                             python,
                             {"python3", python_open_check, "max_set.tsb", repeats},
                             set_dir};
    // --verify of the set against a rebuild of it and cmp, as a build script
    // would check it without tsbinfo.
    const std::vector<std::string> build_words = {"-r", "network_info.txt", "-v",        "BENCH-1",
                                                  "-o", "max_set",          "params.txt"};
    Command verify_run{"tsbinfo --verify",
                       tsbinfo,
                       {"tsbinfo", "--verify", "max_set.tsb", "--", "Vendrak"},
                       set_dir};
    verify_run.args.insert(verify_run.args.end(), build_words.begin(), build_words.end());
    std::string rebuild = "'" + vendrak + "'";
    for (const std::string& word : build_words) {
        rebuild += " '" + (word == "max_set" ? std::string("rebuilt") : word) + "'";
    }
    const Command rebuild_run{
        "Vendrak and cmp",
        "/bin/sh",
        {"sh", "-c", rebuild + " 2>/dev/null && '" + cmp + "' rebuilt.tsb max_set.tsb"},
        set_dir};
    if (run_checked(check_run, nullptr) != 0 || run_checked(report_run, nullptr) != 0 ||
        run_checked(digest_run, nullptr) != 0 || run_checked(verify_run, nullptr) != 0 ||
        run_checked(rebuild_run, nullptr) != 0 || run_checked(nettle_run, nullptr) != 0 ||
        run_checked(version_run, nullptr) != 0 || run_checked(digest_version_run, nullptr) != 0 ||
        run_checked(html_run, nullptr) != 0 || run_checked(html_page_run, nullptr) != 0 ||
        run_in_process(api_run, nullptr) != 0) {
        return 1;
    }
    // The Python module is timed only where it can be imported (exit status 3
    // says it cannot).
    const int python_status = run_in_process(python_run, nullptr);
    if (python_status != 0 && python_status != 3) {
        return 1;
    }
    const bool python_timed = python_status == 0;

    // Each program and its baseline run back to back, in turns, so that a
    // passing disturbance hits both sides alike.
    struct Pairing {
        const Command* tool;
        const Command* baseline;
        Samples tool_samples;
        Samples baseline_samples;
    };
    Pairing pairings[12] = {
        {&vendrak_run, &vendrak_copy, {}, {}},      {&ostrel_run, &ostrel_copy, {}, {}},
        {&check_run, &digest_run, {}, {}},          {&report_run, &digest_run, {}, {}},
        {&vendrak_run, &vendrak_durable, {}, {}},   {&ostrel_run, &ostrel_durable, {}, {}},
        {&vendrak_unsynced, &vendrak_copy, {}, {}}, {&ostrel_unsynced, &ostrel_copy, {}, {}},
        {&verify_run, &rebuild_run, {}, {}},        {&report_run, &nettle_run, {}, {}},
        {&version_run, &digest_version_run, {}, {}}, {&html_run, &report_run, {}, {}}};
    Samples api_samples;
    Samples python_samples;
    for (int i = 0; i < runs; ++i) {
        const bool baseline_first = i % 2 == 1;
        for (Pairing& pairing : pairings) {
            const std::pair<const Command*, Samples*> order[2] = {
                {pairing.tool, &pairing.tool_samples},
                {pairing.baseline, &pairing.baseline_samples}};
            for (int k = 0; k < 2; ++k) {
                const auto& [command, samples] = order[baseline_first ? 1 - k : k];
                if (run_checked(*command, samples) != 0) {
                    return 1;
                }
            }
        }
        if (run_in_process(api_run, &api_samples) != 0 ||
            (python_timed && run_in_process(python_run, &python_samples) != 0)) {
            return 1;
        }
    }

    std::vector<Result> results = {
        summarise("Vendrak (maximum set, 7 packages)", vendrak_bytes, pairings[0].tool_samples,
                  pairings[0].baseline_samples),
        summarise("Ostrel (7-package .lvq)", ostrel_bytes, pairings[1].tool_samples,
                  pairings[1].baseline_samples),
        summarise("tsbinfo --check (7 packages)", vendrak_bytes, pairings[2].tool_samples,
                  pairings[2].baseline_samples),
        summarise("tsbinfo report with digests", vendrak_bytes, pairings[3].tool_samples,
                  pairings[3].baseline_samples),
        summarise("Vendrak / durable reference", vendrak_bytes, pairings[4].tool_samples,
                  pairings[4].baseline_samples),
        summarise("Ostrel / durable reference", ostrel_bytes, pairings[5].tool_samples,
                  pairings[5].baseline_samples),
        summarise("reference without syncs / dd", vendrak_bytes, pairings[6].tool_samples,
                  pairings[6].baseline_samples),
        summarise("reference without syncs / dd", ostrel_bytes, pairings[7].tool_samples,
                  pairings[7].baseline_samples),
        summarise("tsbinfo --verify (7 packages)", vendrak_bytes, pairings[8].tool_samples,
                  pairings[8].baseline_samples),
        summarise("tsbinfo report / nettle-hash", vendrak_bytes, pairings[9].tool_samples,
                  pairings[9].baseline_samples),
        summarise("tsbinfo --version / sha256sum's", 0, pairings[10].tool_samples,
                  pairings[10].baseline_samples),
        api_row(vendrak_bytes, api_samples, pairings[2].tool_samples, pairings[10].tool_samples),
    };
    if (python_timed) {
        results.push_back(
            summarise("Python open+check / C API", vendrak_bytes, python_samples, api_samples));
    }
    const Result html_result = summarise("tsbinfo --html / report", vendrak_bytes,
                                         pairings[11].tool_samples, pairings[11].baseline_samples);
    results.push_back(html_result);
    std::printf(
        "runs: %d of each command, alternating with its baseline: dd bs=64k copying the same "
        "bytes or the durable replacement reference (Vendrak, Ostrel), sha256sum of the same "
        "file (tsbinfo), nettle-hash of the same file (tsbinfo report), sha256sum --version "
        "(tsbinfo --version), Vendrak rebuilding the file and cmp (tsbinfo --verify), "
        "tsbinfo's text report (tsbinfo --html); the C API "
        "row is timed inside its process (median of %d repeats a round) against the median of "
        "tsbinfo --check less that of tsbinfo --version, the Python row likewise against the "
        "C API's\n\n",
        runs, kInProcessRepeats);
    std::printf("%-34s %9s %8s %8s %7s %8s %8s %7s %9s %9s\n", "program", "bytes", "median", "base",
                "ratio", "p90", "base p90", "ratio", "RSS KiB", "base RSS");
    for (const Result& r : results) {
        std::printf("%-34s %9ld %5.2f ms %5.2f ms %7.2f %5.2f ms %5.2f ms %7.2f %9ld %9ld\n",
                    r.label.c_str(), r.bytes, r.median_seconds * 1e3, r.copy_median_seconds * 1e3,
                    r.median_ratio, r.p90_seconds * 1e3, r.copy_p90_seconds * 1e3, r.p90_ratio,
                    r.peak_rss_kib, r.copy_peak_rss_kib);
    }
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    // The copy has no syncs: against it the programs carry the cost of a
    // durable commit, so their goals are set against the durable reference.
    std::printf("\nVendrak peak RSS at most %ld KiB: %s\n", kVendrakRssTargetKib,
                verdict(results[0].peak_rss_kib <= kVendrakRssTargetKib));
    std::printf("tsbinfo --check median at most %.2f x sha256sum's: %s\n", kCheckMedianTarget,
                verdict(results[2].median_ratio <= kCheckMedianTarget));
    std::printf("tsbinfo report median at most %.2f x sha256sum's: %s\n", kReportMedianTarget,
                verdict(results[3].median_ratio <= kReportMedianTarget));
    for (int i = 4; i < 6; ++i) {
        std::printf("%s: median at most %.2f x: %s; 90th percentile at most %.2f x: %s\n",
                    results[i].label.c_str(), kDurableMedianTarget,
                    verdict(results[i].median_ratio <= kDurableMedianTarget), kDurableP90Target,
                    verdict(results[i].p90_ratio <= kDurableP90Target));
    }
    std::printf(
        "C API open and check median at most %.2f x tsbinfo --check less a process "
        "start: %s\n",
        kApiMedianTarget, verdict(results[11].median_ratio <= kApiMedianTarget));
    if (python_timed) {
        std::printf("Python open and check median at most %.2f x the C API's: %s\n",
                    kPythonMedianTarget, verdict(results[12].median_ratio <= kPythonMedianTarget));
    } else {
        std::printf("Python open and check: skipped (the module tsb cannot be imported)\n");
    }
    struct stat page {};
    const long page_bytes =
        stat((set_dir + "/max_set.html").c_str(), &page) == 0 ? static_cast<long>(page.st_size) : -1;
    std::printf("tsbinfo --html median at most %.2f x the text report's: %s\n", kHtmlMedianTarget,
                verdict(html_result.median_ratio <= kHtmlMedianTarget));
    std::printf("tsbinfo --html page of the largest set: %ld bytes, at most %ld: %s\n", page_bytes,
                kHtmlPageTargetBytes, verdict(page_bytes >= 0 && page_bytes <= kHtmlPageTargetBytes));
    const long verify_rss_target_kib = 2 * vendrak_bytes / 1024 + kVerifyRssSlackKib;
    std::printf("tsbinfo --verify median at most %.2f x Vendrak and cmp: %s\n", kVerifyMedianTarget,
                verdict(results[8].median_ratio <= kVerifyMedianTarget));
    std::printf("tsbinfo --verify peak RSS at most %ld KiB (twice the file and 8 MiB): %s\n",
                verify_rss_target_kib, verdict(results[8].peak_rss_kib <= verify_rss_target_kib));
    return 0;
}
