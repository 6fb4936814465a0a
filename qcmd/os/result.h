// A value or the error of the call that failed: what every call of qcmd that may fail answers.
#pragma once

#include <type_traits>
#include <utility>

namespace qcmd {

// The errno value of a failed call. Its message is made where it is
// reported (error_text and open_failure in commands/command.h), so that one
// failure reads the same wherever it is told.
struct Error {
    int code;
};

// A T, or the error E that stands in its place. An E other than Error
// carries more of why (commands/input_file.h), and its errno value as `code`.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    template <class U, std::enable_if_t<std::is_convertible_v<U&&, T>, int> = 0>
    Result(U&& value) : value_(std::forward<U>(value)) {}
    Result(E error) : ok_(false), failure_(error) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Only when !ok(): the errno value, and the whole error.
    int error() const { return failure_.code; }
    const E& failure() const { return failure_; }

    // Only when ok(): the value.
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

private:
    T value_{};
    bool ok_{true};
    E failure_{};
};

// Done, or the error of why not.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : ok_(false), failure_(error) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    int error() const { return failure_.code; }
    const E& failure() const { return failure_; }

private:
    bool ok_{true};
    E failure_{};
};

}  // namespace qcmd
