/* Checks a .tsb file with libtsb as tsbinfo --check does and prints each
 * problem. Exit status: 0 sound, 1 not sound, 2 not readable. */
#include <stdio.h>
#include <tsb.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: check_file FILE\n", stderr);
        return 2;
    }
    tsb_file* file = tsb_file_new();
    int sound = 0;
    if (file == NULL || tsb_open_path(file, argv[1]) != TSB_OK ||
        tsb_check(file, &sound) != TSB_OK) {
        fprintf(stderr, "check_file: %s\n", file ? tsb_file_error(file) : "out of memory");
        tsb_file_free(file);
        return 2;
    }
    printf("%s: %s\n", argv[1], sound ? "sound" : "not sound");
    for (size_t i = 0; i < tsb_problem_count(file); i++) {
        tsb_problem problem;
        tsb_get_problem(file, i, &problem);
        printf("  byte %llu: %s [%s]\n", (unsigned long long)problem.offset, problem.message,
               problem.id);
    }
    tsb_file_free(file);
    return sound ? 0 : 1;
}
