/*
 * Launches VENDRAK_BIN in dir.root with argv0 placed ahead of the given words.
 */
#include "vendrak_run.h"

ProcessResult run_vendrak(const TempDir& dir, const std::vector<std::string>& words,
                          const std::string& argv0) {
    std::vector<std::string> args{argv0};
    args.insert(args.end(), words.begin(), words.end());
    return run_process(VENDRAK_BIN, args, dir.root);
}
