/*
 * Puts /dev/null on the closed ones among descriptors 0 to 2 and remembers the first call's mask;
 * later calls return their own mask and leave the remembered one alone.
 */
#include "standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

unsigned g_closed_at_start = 0;
bool g_checked = false;

}  // namespace

unsigned standard_descriptors_closed_at_start() {
    return g_closed_at_start;
}

unsigned open_null_on_closed_standard_descriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Set even if the open below fails; with 0 and 2 closed the mask is 1 | 4 = 5.
        closed |= 1u << fd;
        // The lowest free number is fd itself, since those below are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    if (!g_checked) {
        g_checked = true;
        g_closed_at_start = closed;
    }
    return closed;
}
