/*
 * Hands success or failure back to the caller as a return value rather than an exception. Outcome
 * keeps a flag beside its text, so a failure with an empty text still counts as one; Result goes
 * by whether it holds a value. Both are [[nodiscard]], so dropping one draws a compiler warning.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zelmoro::core {

// Success, or a failure with a text for the caller to show or log.
class [[nodiscard]] Outcome {
public:
    static Outcome success() { return Outcome{}; }
    static Outcome failure(std::string error) { return Outcome{std::move(error)}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    Outcome() = default;
    explicit Outcome(std::string error) : failed_(true), error_(std::move(error)) {}

    bool failed_ = false;
    std::string error_;
};

}  // namespace zelmoro::core

namespace zelmoro::core {

// A value, or a failure text.
template <class T>
class [[nodiscard]] Result {
public:
    static Result success(T value) { return Result{std::move(value), {}}; }
    static Result failure(std::string error) { return Result{std::nullopt, std::move(error)}; }

    bool ok() const { return value_.has_value(); }
    // Tells success, not the value: a Result<bool> holding false still converts to true.
    explicit operator bool() const { return ok(); }
    // Requires ok(): dereferencing an empty optional is undefined behaviour.
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    Result(std::optional<T> value, std::string error)
        : value_(std::move(value)), error_(std::move(error)) {}

    std::optional<T> value_;
    std::string error_;
};

}  // namespace zelmoro::core
