// How one call runs, shared by the searches and the featured lists: the first request, then one link
// conversion per item, with the rows built from the items.
#pragma once

#include <string>
#include <string_view>

#include "exchange.h"
#include "getdata.h"

namespace getdata {

using PriceRule = Field (*)(const json::Value*);

struct Plan {
    Platform platform;
    std::string_view path;   // of the first request
    std::string_view what;   // the first request in reasons: "搜索", "精选列表"
    std::string body;        // of the first request
    std::string sid_number;  // in the link conversions
    PriceRule market_price;
    PriceRule price;
};

// The first request of the plan, then the conversion of each item it lists.
CallResult run(const Settings& s, const Plan& plan, const Exchange& exchange);

}  // namespace getdata
