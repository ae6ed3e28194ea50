// What a publisher posts with a product: the share text, one template for the window and the command line,
// and the parts of a row that the text and the poster both show.
#pragma once

#include <optional>
#include <string>

#include "product_row.h"

namespace getdata {

// A price field's value: a number the client converted or received, or a text holding a decimal number (the
// featured lists keep some prices as the service wrote them). No value for anything else.
std::optional<double> price_value(const Field& f);

// The market price when it is worth showing beside the price: both known and the market price higher.
std::optional<double> higher_market_price(const ProductRow& row);

// The sales tip when there is one to show: not when absent, empty or "None", which is what the client makes
// of a tip the service did not send.
std::optional<std::string> shown_sales_tip(const ProductRow& row);

// The lines, joined by "\n" without a final one; a line whose fields are absent is left out:
//   【京东】荣耀 Magic6 5G 手机 12GB+256GB
//   现价 ¥2390.99（原价 ¥3801.59）
//   月销9万+
//   店铺：荣耀专卖店
//   购买链接：https://…
// The market price part only when higher_market_price has it; prices as decimal_text; texts as they came.
std::string share_text(const ProductRow& row);

}  // namespace getdata
