// Placeholder until the platform's API is written; the registry needs the symbol to link.
#include "api.h"

namespace mihuotong::service::union_api {

Platform pdd_platform() {
    return Platform{"pdd", {}, "", 10, nullptr};
}

}  // namespace mihuotong::service::union_api
