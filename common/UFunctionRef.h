// A callable passed to a function that calls it before it returns (an event
// handed to the dispatch, a modal loop, a save a borrow makes): a pointer to
// it and one call thunk. Unlike std::function it owns nothing, so it neither
// allocates nor is copied, destroyed or managed: each lambda passed costs
// its thunk and no more, where a std::function cost a manager besides and a
// destructor call at every site. Never keep one past the call it came with.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename TSignature>
class TFunctionRef;

template <typename TResult, typename... TArgs>
class TFunctionRef<TResult(TArgs...)> {
 public:
  template <typename TCallable>
    requires(!std::is_same_v<std::remove_cvref_t<TCallable>, TFunctionRef> &&
             std::is_invocable_r_v<TResult, TCallable&, TArgs...>)
  TFunctionRef(TCallable&& Callable) noexcept  // NOLINT: converts as std::function does
      : FObject(const_cast<void*>(static_cast<const void*>(std::addressof(Callable)))),
        FCall([](void* Object, TArgs... Args) -> TResult {
          return std::invoke(*static_cast<std::remove_reference_t<TCallable>*>(Object),
                             std::forward<TArgs>(Args)...);
        }) {}

  TResult operator()(TArgs... Args) const { return FCall(FObject, std::forward<TArgs>(Args)...); }

 private:
  void* FObject;
  TResult (*FCall)(void*, TArgs...);
};

// A callable kept to be called later (a menu item's click, a timer's tick):
// a small lambda whose captures copy as bytes ([this], pointers, numbers),
// held in place. It allocates nothing and needs neither a manager nor a
// destructor, so each lambda kept costs its thunk and no more. A lambda that
// captures more, or an owner (a string, a std::function), does not compile:
// capture a pointer to what lives long enough instead. Calling an empty one
// does nothing.
template <typename TSignature>
class TCallback;

template <typename TResult, typename... TArgs>
class TCallback<TResult(TArgs...)> {
 public:
  TCallback() noexcept = default;
  TCallback(std::nullptr_t) noexcept {}  // NOLINT: as std::function's
  template <typename TCallable>
    requires(!std::is_same_v<std::decay_t<TCallable>, TCallback> &&
             std::is_invocable_r_v<TResult, std::decay_t<TCallable>&, TArgs...>)
  TCallback(TCallable&& Callable) noexcept {  // NOLINT: converts as std::function does
    using TStored = std::decay_t<TCallable>;
    static_assert(std::is_trivially_copyable_v<TStored> && sizeof(TStored) <= sizeof(FStore) &&
                      alignof(TStored) <= alignof(void*),
                  "a callback keeps a small lambda whose captures copy as bytes: capture pointers");
    ::new (static_cast<void*>(FStore)) TStored(std::forward<TCallable>(Callable));
    FCall = [](const unsigned char* Store, TArgs... Args) -> TResult {
      return std::invoke(*std::launder(reinterpret_cast<TStored*>(const_cast<unsigned char*>(Store))),
                         std::forward<TArgs>(Args)...);
    };
  }

  explicit operator bool() const noexcept { return FCall != nullptr; }

  TResult operator()(TArgs... Args) const {
    if (FCall == nullptr) return TResult();
    return FCall(FStore, std::forward<TArgs>(Args)...);
  }

 private:
  alignas(void*) unsigned char FStore[4 * sizeof(void*)]{};
  TResult (*FCall)(const unsigned char*, TArgs...) = nullptr;
};
