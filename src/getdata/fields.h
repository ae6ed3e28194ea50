// How values of the service's answers become fields of a product row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "product_row.h"

namespace getdata {

// A member taken as received, with its kind: text, a whole or other number with the digits that came, true or
// false, an array or object as its compact JSON text; null or a missing member (nullptr) gives an absent
// field.
Field field_as_received(const json::Value* v);

// A price: a JSON number, or text holding a decimal number (optional sign, digits with an optional fraction
// and exponent, white space around ignored), gives its double; anything else gives an absent field.
Field field_to_double(const json::Value* v);

// The number that a price text holds, by the rule above.
std::optional<double> decimal_text_value(std::string_view text);

// The sales tip as text: text unchanged, an integer with all its digits, another number in its shortest
// round-trip form (see shortest_double_text), null or missing "None", anything else its compact JSON text.
std::string sales_tip_text(const json::Value* v);

// The shortest text that reads back as `d`: positional with at least one digit after the point when d is zero
// or 1e-4 <= |d| < 1e16 (3.0, 2.5, 1000.0), otherwise exponent form with a sign and at least two exponent
// digits (1e+16, 2.5e-05); "inf", "-inf" and "nan" for the values that have no digits.
std::string shortest_double_text(double d);

}  // namespace getdata
