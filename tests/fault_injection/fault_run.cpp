#include "fault_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#if !defined(FAULT_SHIM) || !defined(LSAN_SUPPRESSIONS)
#error "FAULT_SHIM and LSAN_SUPPRESSIONS must name the fault library and the leak suppressions"
#endif

namespace {

struct TraceLine {
    std::string kind;
    unsigned long first = 0;
    unsigned long count = 0;
    std::string detail;
};

std::vector<TraceLine> read_trace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        TraceLine line;
        fields >> line.kind >> line.first >> line.count;
        std::getline(fields >> std::ws, line.detail);
        lines.push_back(line);
    }
    return lines;
}

std::string base_name(const std::string& detail) {
    const size_t slash = detail.rfind('/');
    return slash == std::string::npos ? detail : detail.substr(slash + 1);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A prefix of whole that ends at or before limit.
bool is_prefix_within(const Bytes& part, const Bytes& whole, size_t limit) {
    return part.size() <= limit && std::equal(part.begin(), part.end(), whole.begin());
}

std::string describe(const CountedCall& call, const FaultRun& run) {
    std::ostringstream text;
    text << call.kind << " #" << call.index << " (" << call.name << ", occurrence "
         << call.occurrence << ", phase " << call.phase << "): exit " << run.process.exit_status
         << ", signal " << run.process.signal << "\n--- stdout\n"
         << run.process.out << "--- stderr\n"
         << run.process.err;
    return text.str();
}

// An inherited list of sanitizer options with one more added.
std::string with_option(const char* variable, const std::string& option) {
    const char* inherited = std::getenv(variable);
    const std::string before =
        inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : "";
    return std::string(variable) + "=" + before + option;
}

}  // namespace

std::vector<std::string> fault_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"LD_PRELOAD=" FAULT_SHIM};
    // The sanitizers' run-time must otherwise be the first library loaded;
    // the fault library stands before it on purpose.
    env.push_back(with_option("ASAN_OPTIONS", "verify_asan_link_order=0"));
    env.push_back(
        with_option("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"));
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<CountedCall> trace_calls(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& trace_path,
                                     const std::vector<std::string>& extra_env) {
    std::remove(trace_path.c_str());
    std::vector<std::string> extra = extra_env;
    extra.push_back("SDT_FAULT_TRACE=" + trace_path);
    const ProcessResult result = run_process_env(program, args, cwd, fault_environment(extra));
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;

    std::vector<CountedCall> calls;
    std::map<std::string, int> occurrences;
    for (const TraceLine& line : read_trace(trace_path)) {
        std::vector<unsigned long> picks;
        if (line.count <= 64) {
            for (unsigned long i = 0; i < line.count; ++i) {
                picks.push_back(i);
            }
        } else {
            picks = {0, 1, 2, line.count / 2, line.count - 3, line.count - 2, line.count - 1};
        }
        const std::string name = base_name(line.detail);
        for (unsigned long i = 0; i < line.count; ++i) {
            const int occurrence = ++occurrences[line.kind + " " + name];
            if (std::find(picks.begin(), picks.end(), i) == picks.end()) {
                continue;
            }
            CountedCall call;
            call.kind = line.kind;
            call.index = line.first + i;
            call.name = name;
            call.occurrence = occurrence;
            calls.push_back(call);
        }
    }
    return calls;
}

void set_phases(std::vector<CountedCall>& calls, const std::string& output_name,
                const std::function<bool(const CountedCall&)>& ends_input) {
    std::string phase = ends_input ? "input" : "packages";
    for (CountedCall& call : calls) {
        if (phase == "input") {
            call.phase = phase;
            if (ends_input(call)) {
                phase = "packages";
            }
            continue;
        }
        if (call.kind == "open" && call.name == "network_info.txt" && phase == "packages") {
            phase = "loader";
        } else if (call.kind == "fopen" && call.name == output_name && phase == "loader") {
            phase = "trailer";
        }
        call.phase = phase;
    }
    mark_archive_close(calls);
}

void run_fault_table(const FaultTable& table, const std::string& kind) {
    const std::string trace = table.cwd + "/trace.txt";
    const std::string report = table.cwd + "/report.txt";
    std::vector<CountedCall> calls = trace_calls(table.program, table.args, table.cwd, trace);
    set_phases(calls, table.output_name, table.ends_input);
    ASSERT_TRUE(read_file(table.output) == table.refs->baseline)
        << "the fault library changed a run";

    for (const CountedCall& call : calls) {
        if (call.kind != kind || call.archive_close) {
            continue;
        }
        std::remove(table.output.c_str());
        const FaultRun run =
            run_with_fault(table.program, table.args, table.cwd, report, kind, call.index);
        check_fault_run(call, run, table.expectation(call), *table.refs, table.output);
    }

    // One past the last call: the fault is never reached and the run is whole.
    std::remove(table.output.c_str());
    const unsigned long past = calls_of_kind(trace, kind) + 1;
    const FaultRun run = run_with_fault(table.program, table.args, table.cwd, report, kind, past);
    EXPECT_FALSE(run.reached) << run.report;
    EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
    EXPECT_TRUE(read_file(table.output) == table.refs->baseline);
}

void mark_archive_close(std::vector<CountedCall>& calls) {
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->kind == "calloc" && call->phase == "trailer") {
            call->archive_close = true;
            return;
        }
    }
}

unsigned long calls_of_kind(const std::string& trace_path, const std::string& kind) {
    unsigned long total = 0;
    for (const TraceLine& line : read_trace(trace_path)) {
        if (line.kind == kind) {
            total += line.count;
        }
    }
    return total;
}

FaultRun run_with_fault(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& report_path,
                        const std::string& kind, unsigned long n, const std::string& shrink) {
    std::remove(report_path.c_str());
    std::vector<std::string> extra = {"SDT_FAULT_REPORT=" + report_path};
    if (!kind.empty()) {
        extra.push_back("SDT_FAULT=" + kind + ":" + std::to_string(n));
    }
    if (!shrink.empty()) {
        extra.push_back("SDT_FAULT_SHRINK=" + shrink);
    }
    FaultRun run;
    run.process = run_process_env(program, args, cwd, fault_environment(extra));
    run.report = read_text(report_path);
    run.reached = !run.report.empty();
    return run;
}

Expectation verdict(RunStatus status, const std::string& message) {
    Expectation e;
    e.outcome = Outcome::Verdict;
    e.status = status;
    e.message = message;
    e.silent = message.empty();
    return e;
}

Expectation unchanged(const std::string& message) {
    Expectation e;
    e.message = message;
    return e;
}

Expectation no_rule() {
    Expectation e;
    e.known = false;
    return e;
}

namespace {

Expectation trailer_failure(RunStatus status, const std::string& message) {
    Expectation e = verdict(status, message);
    e.output = OutputRule::PackagesOnly;
    return e;
}

}  // namespace

bool shared_expectation(const CountedCall& call, const std::string& output_name,
                        Expectation& expected) {
    const std::string& kind = call.kind;
    const std::string& name = call.name;
    if (kind == "malloc" && name == "4096") {
        expected = unchanged();  // a stream's buffer: the stream works unbuffered
        return true;
    }
    if (kind == "fwrite" && name == "stderr") {
        expected = unchanged();
        expected.outcome = Outcome::LostDiagnostic;
        return true;
    }
    if (kind == "fflush" && name == "stdout") {
        expected = unchanged();  // the line stays buffered and goes out at exit
        return true;
    }
    if (name == "network_info.txt") {
        // The loader reads the file whole, once; the trailer copies those bytes.
        if (kind == "stat" && call.phase == "packages") {
            // Comparing the inputs with the output: a file that cannot be
            // examined cannot be the output, and the trailer reports it.
            expected = unchanged();
        } else if (kind == "open") {
            expected = trailer_failure(RunStatus::ParameterFileError,
                                       "[DNN_LOADER][ERROR] file open error network_info.txt");
        } else if (kind == "fstat" || kind == "read") {
            expected = trailer_failure(RunStatus::ParameterFileError,
                                       "[DNN_LOADER][ERROR] file read error network_info.txt");
        } else {
            expected = no_rule();
        }
        return true;
    }
    if (call.phase == "loader" && kind == "malloc") {
        expected = trailer_failure(RunStatus::ParameterFileError,
                                   "[DNN_LOADER][ERROR] no memory for network_info.txt");
        return true;
    }
    if (call.phase == "loader" && kind == "calloc") {
        expected = trailer_failure(RunStatus::ParameterFileError,
                                   "[DNN_LOADER][ERROR] p_outputTensorSizeInfo is NULL\n");
        return true;
    }
    if (call.phase != "trailer") {
        return false;
    }
    if (kind == "malloc" || kind == "calloc") {
        expected = trailer_failure(RunStatus::InternalError, "Can't write file");  // libarchive's
    } else if (name != output_name) {
        expected = no_rule();
    } else if (kind == "fopen") {
        expected = trailer_failure(RunStatus::InternalError, "Can't open file");
    } else if (kind == "fstat") {
        expected = unchanged();  // only notes the size, to take a failed append back
    } else {
        expected = trailer_failure(RunStatus::InternalError, "Can't write file");
    }
    return true;
}

bool has_crash_report(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos ||
           err.find("terminate called") != std::string::npos ||
           err.find("fault_shim:") != std::string::npos;
}

void check_fault_run(const CountedCall& call, const FaultRun& run, const Expectation& expected,
                     const References& refs, const std::string& output_path) {
    const std::string context = describe(call, run);
    if (!expected.known) {
        ADD_FAILURE() << "no expectation for this call: " << context;
        return;
    }
    EXPECT_TRUE(run.reached) << "the fault was not applied: " << context;
    ASSERT_EQ(run.process.signal, 0) << context;
    ASSERT_FALSE(has_crash_report(run.process.err)) << context;
    if (!expected.message.empty()) {
        EXPECT_NE(run.process.err.find(expected.message), std::string::npos)
            << "missing \"" << expected.message << "\": " << context;
    }
    const bool exists = file_exists(output_path);
    const Bytes output = exists ? read_file(output_path) : Bytes{};

    if (expected.outcome != Outcome::Verdict) {
        ASSERT_EQ(run.process.exit_status, 0) << context;
        EXPECT_EQ(run.process.out, expected.format_ok ? "format ok\n" : "") << context;
        ASSERT_TRUE(exists) << context;
        const Bytes& reference =
            expected.outcome == Outcome::WithoutWeights ? refs.without_weights : refs.baseline;
        EXPECT_TRUE(output == reference) << "the output differs from the reference: " << context;
        if (expected.outcome == Outcome::WithoutWeights) {
            EXPECT_NE(run.process.err.find("WARNING: Network Weight is not included"),
                      std::string::npos)
                << context;
        }
        return;
    }

    ASSERT_EQ(run.process.exit_status, 1) << context;
    const std::string verdict_line = std::string(run_status_verdict(expected.status)) + "\n";
    EXPECT_EQ(run.process.out, (expected.format_ok ? "format ok\n" : "") + verdict_line) << context;
    if (expected.silent) {
        EXPECT_EQ(run.process.err.find("error: "), std::string::npos) << context;
    }
    if (expected.output == OutputRule::PackagesOnly) {
        EXPECT_TRUE(exists && output.size() == refs.packages_end &&
                    std::equal(output.begin(), output.end(), refs.baseline.begin()))
            << "the packages are not left as written: " << context;
    } else {
        EXPECT_TRUE(!exists || is_prefix_within(output, refs.baseline, refs.packages_end))
            << "the output is not a part of the packages: " << context;
    }
}
