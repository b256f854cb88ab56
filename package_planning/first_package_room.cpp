/*
 * Judges a first package's length and computes the room it leaves.
 */
#include "first_package_room.h"

RunStatus first_package_status(uint32_t first_package_length) {
    if (first_package_length == 0 || first_package_length > kPackageMaxSize - 1) {
        return RunStatus::InternalError;
    }
    // The check above keeps this sum from wrapping; a length that passes leaves a capacity of at
    // least 1.
    if (first_package_length + kFirstPackageReserve > kPackageMaxSize - 1) {
        return RunStatus::DataError;
    }
    return RunStatus::Ok;
}

uint32_t first_package_capacity(uint32_t first_package_length) {
    return kPackageMaxSize - (first_package_length + kFirstPackageReserve);
}
