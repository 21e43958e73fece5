#pragma once
// Two-way bindings: how a control reads and writes the value it shows. Made from view state
// (`state.binding()`), from a model (a getter and a setter), or constant.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace viewkit {

template <class T> class Binding {
  public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    // A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        auto v = std::make_shared<T>(std::move(value));
        return Binding([v] { return *v; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T{}; }
    void set(T value) const {
        if (set_) set_(std::move(value));
    }
    T operator()() const { return get(); }
    explicit operator bool() const { return static_cast<bool>(get_); }

    // A binding to one field of the bound value: reads the field; writing copies the value,
    // changes that field and writes the whole value back.
    template <class M, class U = T>
    requires std::is_class_v<U> Binding<M> member(M U::*field)
    const {
        auto self = *this;
        return Binding<M>([self, field] { return self.get().*field; },
                          [self, field](M v) {
                              T whole = self.get();
                              whole.*field = std::move(v);
                              self.set(std::move(whole));
                          });
    }

    // A binding through a conversion: `to` maps the stored value to the shown one and `from`
    // maps a written value back.
    template <class U, class To, class From> Binding<U> map(To to, From from) const {
        auto self = *this;
        return Binding<U>([self, to] { return to(self.get()); }, [self, from](U v) { self.set(from(std::move(v))); });
    }

  private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

} // namespace viewkit
