// The catalogue's vocabulary: the categories of goods and the words their product names are made of.
#pragma once

#include <vector>

#include "thumbnails.h"

namespace mihuotong::service {

using Words = std::vector<const char*>;

struct Category {
    const char* keyword;  // appears in every product name of the category
    Goods goods;          // what its thumbnails picture
    Words brands;
    Words models;  // "brand model"; may be empty
    Words kinds;   // each contains the keyword
    Words details;
    Words extras;
    long min_yuan;
    long max_yuan;
};

// Every category, in the order products take them in turn: the first dozen, the everyday twenty, then the
// rest. Moving one changes every generated catalogue.
const std::vector<Category>& categories();

// The three groups of categories(), in its order.
std::vector<Category> first_categories();
std::vector<Category> everyday_categories();
std::vector<Category> more_categories();

}  // namespace mihuotong::service
