// quorbisk: the program on a POSIX host.
#include "app/main_routine.h"
#include "host/posix/host.h"
#include "support/runtime.h"

int main(int argc, char** argv) {
    host::posix::Host host(argc, argv);
    return support::run_program(host.dos(), app::main_routine);
}
