#include "app_entry.h"
#include "host_shell.h"

int main(int argc, char *argv[])
{
    return bw::host::runHost(argc, argv, &brindlewaveAppMain);
}
