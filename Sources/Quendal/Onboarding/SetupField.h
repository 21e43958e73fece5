#pragma once
// A published field of the setup controller's parts: a set that changes the value tells the
// controller's observers (its objectChanged), whichever part holds the field.

#include "Runtime/Published.h"

#include <type_traits>
#include <utility>

namespace onboarding {

template <class T> class SetupField {
  public:
    SetupField(runtime::ObservableObject* owner, T value) : owner_(owner), value_(std::move(value)) {}
    SetupField(const SetupField&) = delete;
    SetupField& operator=(const SetupField&) = delete;
    SetupField& operator=(T value) {
        if (!(value == value_)) {
            value_ = std::move(value);
            owner_->objectChanged.emit();
        }
        return *this;
    }
    void reset() { *this = T{}; }
    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }
    const auto& operator*() const { return *value_; }
    explicit operator bool() const requires(!std::is_same_v<T, bool>) { return static_cast<bool>(value_); }
    bool operator!() const { return !static_cast<bool>(value_); }
    template <class U> bool operator==(const U& other) const { return value_ == other; }

  private:
    runtime::ObservableObject* owner_;
    T value_;
};

} // namespace onboarding
