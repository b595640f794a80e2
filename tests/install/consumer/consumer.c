/* An application built against an installed tree: it sees only the
 * installed header, links the installed library and, through it, logs with
 * the installed libutils.so.0. */
#include <stdio.h>

#include "eis_mc.h"

int main(void)
{
    eis_version_info version;
    if (eis_version(&version) != 0 || version.major != 1 || version.minor != 13) {
        fprintf(stderr, "consumer: unexpected library version\n");
        return 1;
    }
    /* Rejected with an error line from the logging library. */
    if (eis_setup_mc(0, NULL) != -1) {
        fprintf(stderr, "consumer: a null set-up was not rejected\n");
        return 1;
    }
    printf("consumer: %u.%u.%u\n", version.major, version.minor, version.patch);
    return 0;
}
