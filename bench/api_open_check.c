// Opening and checking a file through the C library, timed inside one
// process: each repeat makes a handle, opens FILE by path, checks it and
// frees the handle. One untimed repeat comes first. Prints the median and
// 90th percentile of the repeats in seconds and the process's peak resident
// memory in KiB, on one line: "MEDIAN P90 RSS_KIB".
//
// Usage: api_open_check FILE REPEATS

#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include "tsb.h"

static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int compare_doubles(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

// One open and check; 0, or -1 with a message.
static int open_and_check(const char* path) {
    tsb_file* file = tsb_file_new();
    if (file == NULL) {
        fprintf(stderr, "api_open_check: out of memory\n");
        return -1;
    }
    int sound = 0;
    int status = tsb_open_path(file, path);
    if (status == TSB_OK) {
        status = tsb_check(file, &sound);
    }
    if (status != TSB_OK) {
        fprintf(stderr, "api_open_check: %s: %s\n", tsb_strerror(status), tsb_file_error(file));
    }
    tsb_file_free(file);
    return status == TSB_OK ? 0 : -1;
}

int main(int argc, char** argv) {
    const int repeats = argc == 3 ? atoi(argv[2]) : 0;
    if (repeats < 1) {
        fprintf(stderr, "usage: api_open_check FILE REPEATS\n");
        return 2;
    }
    double* samples = malloc(sizeof *samples * (size_t)repeats);
    if (samples == NULL || open_and_check(argv[1]) != 0) {
        return 1;
    }
    for (int i = 0; i < repeats; ++i) {
        const double start = now_seconds();
        if (open_and_check(argv[1]) != 0) {
            return 1;
        }
        samples[i] = now_seconds() - start;
    }
    qsort(samples, (size_t)repeats, sizeof *samples, compare_doubles);
    const size_t n = (size_t)repeats;
    const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    const double p90 = samples[(n * 9 + 9) / 10 - 1];  // nearest rank
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.9f %.9f %ld\n", median, p90, usage.ru_maxrss);
    free(samples);
    return 0;
}
