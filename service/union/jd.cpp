// Placeholder until the platform's API is written; the registry needs the symbol to link.
#include "api.h"

namespace mihuotong::service::union_api {

Platform jd_platform() {
    return Platform{"jd", {}, "", 10, nullptr};
}

}  // namespace mihuotong::service::union_api
