// A callable passed to a function that calls it before it returns (an event
// handed to the dispatch, a modal loop, a save a borrow makes): a pointer to
// it and one call thunk. Unlike std::function it owns nothing, so it neither
// allocates nor is copied, destroyed or managed: each lambda passed costs
// its thunk and no more, where a std::function cost a manager besides and a
// destructor call at every site. Never keep one past the call it came with.
#pragma once

#include <functional>
#include <memory>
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
