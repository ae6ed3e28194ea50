// Option values checked with reasons in Chinese, and such checks as CLI11 validators, so that a refusal says
// what the option takes rather than what CLI11 would say in English.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

namespace commandline {

template <class T>
struct Checked {
    std::optional<T> value;
    std::string error;  // for people, when there is no value

    static Checked ok(T v) { return {std::move(v), {}}; }
    static Checked fail(std::string why) { return {std::nullopt, std::move(why)}; }
};

// `check` (the text to a Checked value) as a validator for Option::transform: a refused value fails with the
// check's reason (CLI11 writes the option's name in front of it), an accepted one is replaced by
// `text(value)`, which is all the option's type then reads.
template <class Check, class Text>
CLI::Validator validator(Check check, Text text, std::string description) {
    return CLI::Validator(
        [check, text](std::string& value) {
            auto checked = check(value);
            if (!checked.value)
                return checked.error;
            value = text(*checked.value);
            return std::string();
        },
        std::move(description));
}

// The same for Option::check: the value, once accepted, is read as it was given.
template <class Check>
CLI::Validator validator(Check check, std::string description) {
    return CLI::Validator(
        [check](std::string& value) {
            auto checked = check(value);
            return checked.value ? std::string() : checked.error;
        },
        std::move(description));
}

}  // namespace commandline
