#include "vendrak_run.h"

ProcessResult run_vendrak(const TempDir& dir, const std::vector<std::string>& words,
                          const std::string& argv0) {
    std::vector<std::string> args{argv0};
    args.insert(args.end(), words.begin(), words.end());
    return run_process(VENDRAK_BIN, args, dir.root);
}

void put_network_info(const TempDir& dir, const std::string& name) {
    write_file(dir.path(name), read_file(std::string(EXAMPLES_DIR) + "/network_info.txt"));
}

std::string image_section(const std::string& target_id, const std::string& file_name,
                          const std::string& target_addr, const std::string& version) {
    return "[IMAGE_FILE]\ntarget_id: " + target_id + "\nfile_name: " + file_name +
           "\ntarget_addr: " + target_addr + "\nversion_str: " + version + "\n";
}
