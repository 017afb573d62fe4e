#pragma once
// A callable borrowed for the length of one call.
#include <type_traits>
#include <utility>

namespace rar {

// Unlike std::function it neither copies nor owns the callable, and costs no
// type-erasure tables per lambda. Only for parameters: the callable must
// outlive the call.
template <class Signature> class FunctionRef;
template <class R, class... Args> class FunctionRef<R(Args...)> {
  public:
    FunctionRef() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, Args... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...);
          }) {}
    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Args... a) const { return call_(object_, std::forward<Args>(a)...); }

  private:
    void* object_ = nullptr;
    R (*call_)(void*, Args...) = nullptr;
};

} // namespace rar
