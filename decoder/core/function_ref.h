// SPDX-License-Identifier: BSD-2-Clause
// A non-owning reference to any callable of one signature, for the callbacks through which a
// decode hands on its rows; the callable must outlive it.
#pragma once

#include <utility>

namespace vexa::core {

template <class Signature>
class FunctionRef;

template <class Result, class... Args>
class FunctionRef<Result(Args...)> {
  public:
    template <class Callable>
    explicit FunctionRef(Callable& callable)
        : object_(&callable), call_([](void* object, Args... args) -> Result {
              return (*static_cast<Callable*>(object))(std::forward<Args>(args)...);
          }) {}

    Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    Result (*call_)(void*, Args...);
};

}  // namespace vexa::core
