// quorbisk: the program on a Windows host.
#include "app/main_routine.h"
#include "host/win32/host.h"
#include "support/runtime.h"

int main() {
    host::win32::Host host;
    return support::run_program(host.dos(), app::main_routine);
}
