/*
 * Runs doctest from its own main, so checkedResult decides the exit code.
 */
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "RunGuard.h"

int main (int argc, char** argv)
{
    doctest::Context ctx (argc, argv);
    return twtest::checkedResult (ctx.run(), argc, argv);
}
