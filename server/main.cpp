/*
 * Hands the whole command line to runCli and returns its exit status.
 */
#include "cli.h"

int main(int argc, char** argv)
{
    return runCli(argc, argv);
}
