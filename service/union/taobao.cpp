// Placeholder until the platform's API is written; the registry needs the symbol to link.
#include "api.h"

namespace mihuotong::service::union_api {

Platform taobao_platform() {
    return Platform{"taobao", {}, "", 10, nullptr};
}

}  // namespace mihuotong::service::union_api
