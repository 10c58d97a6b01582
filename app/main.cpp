// SPDX-License-Identifier: MIT
#include "app/Launch.h"

// Hands the arguments to PKWRunApplication and returns its result as exit status.
int main(int argc, char **argv)
{
    return PKWRunApplication(argc, argv);
}
