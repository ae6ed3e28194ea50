// One product row with every field, as a search gives a JD product, for the tests of what is made from a row
// (the share text, the poster); each case changes the field it is about. Its thumbnail is absent: a test that
// fetches one names its own loopback address.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "getdata/product_row.h"

namespace test_support {

inline const std::string sample_link = "https://u.jd.com/aB3dE9x";

inline getdata::ProductRow sample_row() {
    using getdata::Field;
    return {Field::text("京东"),
            Field::text("荣耀专卖店"),
            Field::text("荣耀 Magic6 5G 手机 12GB+256GB"),
            Field::real(3801.59),
            Field::real(2390.99),
            Field::text("月销9万+"),
            Field::text(sample_link),
            Field()};
}

// `row` with field `column` replaced by `f`.
inline getdata::ProductRow sample_row_with(int column, getdata::Field f,
                                           getdata::ProductRow row = sample_row()) {
    row[static_cast<std::size_t>(column)] = std::move(f);
    return row;
}

}  // namespace test_support
