/*
 * Measures an image file through open_input_file, which also gets the read limit defined here.
 */
#include "file_size.h"

#include <sys/stat.h>

#include <cstdio>

#include "input_file.h"
#include "size_plan.h"

// 229355 * 32 = 7339360 bytes.
uint64_t image_read_limit() {
    return largest_image_size(0);
}

// On failure *size is left untouched.
int get_file_size(const char* path, uint64_t* size) {
    struct stat status {};
    if (open_input_file(path, image_read_limit(), status) < 0) {
        return -1;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return 0;
}
