// Reading the command line's values: each check gives the value or a reason, in Chinese, why it is refused;
// the same checks as CLI11 validators for the options that take those values.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commandline/checks.h"
#include "getdata/getdata.h"

namespace cli {

using commandline::Checked;

// The platforms a search asks when none are named, in the window's order.
extern const getdata::Platform default_platforms[5];

// A comma-separated list of source values ("jd,pdd"); no empty item, no repeat, at least one.
Checked<std::vector<getdata::Platform>> parse_platforms(std::string_view list);

// One source value of any platform.
Checked<getdata::Platform> parse_platform(std::string_view text);

// One source value of a platform that has a featured list (all but douyin).
Checked<getdata::Platform> parse_featured_platform(std::string_view text);

// A decimal integer from min to max; what names the value in the message ("页码").
Checked<long long> parse_bounded(std::string_view text, long long min, long long max, std::string_view what);

// Exactly n ASCII decimal digits.
Checked<std::string> parse_digits(std::string_view text, std::size_t n, std::string_view what);

// One of the output formats: "table", "json" or "csv".
Checked<std::string> parse_format(std::string_view text);

// One of the output formats of product rows: those above, or "text" (their share texts).
Checked<std::string> parse_product_format(std::string_view text);

// An http or https address: a host name, an IPv4 address or an IPv6 one in brackets, and at most one port
// from 1 to 65535; no user, path, query or fragment, for the request paths follow it. Trailing slashes go.
Checked<std::string> parse_service_url(std::string_view text);

// Any text but the empty one; what names the value in the message ("搜索关键词").
Checked<std::string> parse_non_empty(std::string_view text, std::string_view what);

// Non-empty, valid UTF-8 text: the service reads JSON strings, which cannot carry other bytes, so a keyword
// in another encoding is refused here rather than sent mangled. The reason names the first bad byte.
Checked<std::string> parse_utf8_text(std::string_view text, std::string_view what);

// An entry of curl's --resolve: HOST:PORT:ADDRESS, or several addresses separated by commas; an IPv6 address
// may stand in brackets. The port loses leading zeros.
Checked<std::string> parse_resolve(std::string_view text);

// The checks above as CLI11 validators, for Option::transform: a refused value fails with the check's reason
// (CLI11 writes the option's name in front of it), an accepted one is replaced by its canonical text, which
// is all the option's type then reads. So "+7" and "007" reach a number option as "7" (CLI11's own reading
// would take 007 for octal), and a service address loses its trailing slashes.
CLI::Validator platform_list();
CLI::Validator one_platform();
CLI::Validator featured_platform();
CLI::Validator bounded(long long min, long long max, std::string what);
CLI::Validator digits(std::size_t n, std::string what);
CLI::Validator output_format();
CLI::Validator product_output_format();
CLI::Validator service_url();
CLI::Validator non_empty(std::string what);
CLI::Validator utf8_text(std::string what);
CLI::Validator resolve_entry();

}  // namespace cli
