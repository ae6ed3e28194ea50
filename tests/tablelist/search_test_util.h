// Helpers shared by the window's search tests: product rows in one line.
#pragma once

#include "getdata/product_row.h"

namespace search_test {

inline getdata::Field text(const char* s) {
    return s == nullptr ? getdata::Field{} : getdata::Field::text(s);
}

// A full product row; nullptr gives an absent text field.
inline getdata::ProductRow row(const char* platform, const char* goods, double price, const char* shop = "店",
                               const char* link = "https://example.invalid/p",
                               const char* thumb = "https://example.invalid/t.png") {
    return {text(platform),
            text(shop),
            text(goods),
            getdata::Field::real(price + 10.0),
            getdata::Field::real(price),
            text("100+"),
            text(link),
            text(thumb)};
}

}  // namespace search_test
