/*
 * Composes the text to post for a product from the fields of its row. Each line is built as an
 * optional string that is empty when its fields are missing, and the last function joins those
 * that exist. Prices pass through one conversion to double first, so numbers and numeric texts are
 * compared and printed alike.
 */
#include "share_text.h"

#include "fields.h"

namespace getdata {

namespace {

// Keeps a missing field apart from one that is present but empty: the first gives no value, the
// second an empty string.
std::optional<std::string> text_at(const ProductRow& row, int column) {
    const Field& f = field_at(row, column);
    if (f.absent())
        return std::nullopt;
    return field_text(f);
}

std::optional<std::string> heading(const ProductRow& row) {
    const std::optional<std::string> label = text_at(row, col_platform);
    const std::optional<std::string> name = text_at(row, col_goods_name);
    // Either part is enough for a heading; a row with just a goods name gets no brackets.
    if (!label && !name)
        return std::nullopt;
    return (label ? "【" + *label + "】" : std::string()) + name.value_or(std::string());
}

std::optional<std::string> price_line(const ProductRow& row) {
    const std::optional<double> price = price_value(field_at(row, col_price));
    if (!price)
        return std::nullopt;
    std::string line = "现价 ¥" + decimal_text(*price);
    if (const std::optional<double> market = higher_market_price(row))
        line += "（原价 ¥" + decimal_text(*market) + "）";
    return line;
}

std::optional<std::string> prefixed(const char* prefix, std::optional<std::string> text) {
    if (!text)
        return std::nullopt;
    // An empty text still yields a line with the prefix alone; just a missing one drops the line.
    return prefix + *text;
}

}  // namespace

std::optional<double> price_value(const Field& f) {
    switch (f.kind()) {
        case Field::Kind::Real:
            return f.real();
        case Field::Kind::Whole:
        case Field::Kind::Number:
            // Beyond a double's range real() is infinite or zero, which would be shown as a wrong
            // price, so such a number counts as unknown.
            return f.in_double_range() ? std::optional<double>(f.real()) : std::nullopt;
        case Field::Kind::Text:
            return decimal_text_value(f.str());
        default:
            return std::nullopt;
    }
}

std::optional<double> higher_market_price(const ProductRow& row) {
    const std::optional<double> price = price_value(field_at(row, col_price));
    const std::optional<double> market = price_value(field_at(row, col_market_price));
    // Equal prices give nothing, and neither does a NaN, since its comparisons are false. With
    // 2390.99 and 3801.59 the market price is returned.
    if (price && market && *market > *price)
        return market;
    return std::nullopt;
}

std::optional<std::string> shown_sales_tip(const ProductRow& row) {
    std::optional<std::string> tip = text_at(row, col_sales_tip);
    if (tip && (tip->empty() || *tip == "None"))
        return std::nullopt;
    return tip;
}

std::string share_text(const ProductRow& row) {
    // The order here is the order of the lines in the text.
    const std::optional<std::string> lines[] = {
        heading(row),
        price_line(row),
        shown_sales_tip(row),
        prefixed("店铺：", text_at(row, col_shop_name)),
        prefixed("购买链接：", text_at(row, col_purchase_link)),
    };
    std::string text;
    // A flag rather than text.empty(), because the first line may itself be empty, as with an
    // empty goods name and no platform; the next line still needs its "\n".
    bool first = true;
    for (const auto& line : lines) {
        if (!line)
            continue;
        text += (first ? "" : "\n") + *line;
        first = false;
    }
    return text;
}

}  // namespace getdata
