// Linked into every test binary that runs inside the unit sandbox. Run on
// the host, such a test would work on the machine's own /dev/mem, /etc,
// /home/root, /usr/local and eth0: it stops before any test starts.
#include <cstdio>
#include <cstdlib>

namespace {

const bool insideTheSandbox = [] {
    if (std::getenv("ZEL_SANDBOX_STATE") == nullptr) {
        std::fprintf(stderr, "this test runs only inside the unit sandbox: use ctest, or build/zel-sandbox [--unit] -- TEST\n");
        std::_Exit(2);
    }
    return true;
}();

}  // namespace
