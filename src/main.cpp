/*
 * Hands the command line to runQuorix() and exits with its result.
 */
#include "app/Startup.h"

int main(int argc, char* argv[])
{
    return quorix::runQuorix(argc, argv);
}
