// The parts make_product builds one product from, in the order it draws them from the product's own random
// numbers: that order is what keeps a seed's catalogue the same.
#pragma once

#include "category_words.h"
#include "products.h"
#include "rng.h"

namespace mihuotong::service {

// One of `words` (nullptr when there are none).
const char* pick_word(Rng& rng, const Words& words);

// "brand kind detail extra", or a model of the brand in place of the brand.
void name_product(Product& p, const Category& c, const char* brand, Rng& rng);
// The shop, named after the brand in the platform's way; none at a few fixed positions.
void place_in_shop(Product& p, const char* brand, Rng& rng);
// The price and the market price before it was cut.
void price_product(Product& p, const Category& c, Rng& rng);
// How many sold, and whether the item is among the featured.
void count_sales(Product& p, Rng& rng);
// The goods id, as text or integer, the way its platform hands them out.
void make_goods_id(Product& p, Rng& rng);
// The sales count as the platform words it; no rng, so it comes last.
void make_sales_tip(Product& p);

}  // namespace mihuotong::service
