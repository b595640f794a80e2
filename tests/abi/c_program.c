/* A C99 application: the header compiles as C and the library links and
 * answers through its public functions only. */
#include <stdio.h>
#include <string.h>

#include "eis_mc.h"

int main(void)
{
    eis_version_info version;
    if (eis_version(&version) != 0 || version.major != 1 || version.minor != 13)
        return 1;
    if (strcmp(version.description, "Kestralon K9 EIS Library for All Channels") != 0)
        return 1;
    if (eis_open_mc(7) != -2 || eis_setup_mc(0, NULL) != -1)
        return 1;
    printf("%s %u.%u.%u\n", version.description, version.major, version.minor, version.patch);
    return 0;
}
