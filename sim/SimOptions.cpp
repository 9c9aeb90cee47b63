#include "SimOptions.h"

#include <cstdlib>
#include <cstring>

namespace rmidsim {

SimOptions ReadSimOptions() {
    SimOptions options;
    const char* fast = std::getenv("RMID_SIM_FAST");
    options.fast = fast != nullptr && std::strcmp(fast, "1") == 0;
    return options;
}

}  // namespace rmidsim
