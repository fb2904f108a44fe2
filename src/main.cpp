/*
 * Hands the arguments and embedded interface to run, returning its result.
 */
#include "shell/gtk/run.h"

int main(int argc, char** argv) {
    using namespace orbiquill::shell;
    return run({argv, argv + argc}, embedded_interface());
}
