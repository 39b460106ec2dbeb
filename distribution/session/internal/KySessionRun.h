#pragma once
// How a public method runs its action: the factory claims the kind's slot, the start sends the
// request, and then the blocking form waits and takes code and result back while the
// asynchronous form hands the action over to the session and writes its handle.

#include "internal/KySessionActions.h"

#include <session/Kyvane2Codes.h>

#include <set>
#include <string>
#include <type_traits>

template <class A>
uint32_t KySession::create(Kind kind, IKyvane2SessionCB *cb, A *&out)
{
  reapFinishedActions();
  KyMutexLock g(mutex);
  if (actions[kind])
    return Kyvane2::codeBusy;
  const KindInfo &info = kindInfo(kind);
  if (info.needsSignIn && !(state & 1))
    return Kyvane2::codeNotSignedIn;
  A *a = new A(*this, kind, cb);
  if constexpr (std::is_base_of_v<CommonLoginAction, A>)
    a->refuseRestricted = info.refuseRestricted;
  actions[kind] = a;
  out = a;
  return Kyvane2::codeOk;
}

// take(action) runs for a blocking call whose action ended with code 0, before the action goes.
template <class A, class Start, class Take>
uint32_t KySession::run(Kind kind, Kyvane2AsyncCall *call, Form form, Start &&start, Take &&take)
{
  const bool async = form == Form::async || (form == Form::waitWithoutCall && call);
  A *a = nullptr;
  const uint32_t made = create<A>(kind, async ? call->callback : nullptr, a);
  if (made != Kyvane2::codeOk)
    return made;
  if (!start(*a))
  {
    discard(a);
    return Kyvane2::codeNoResult;
  }
  if (async)
  {
    call->handle = a->handle();
    KyMutexLock g(mutex);
    a->owned = false; // the session discards it once it has finished
    return Kyvane2::codeOk;
  }
  a->wait();
  {
    KyMutexLock g(mutex);
    actions[kind] = nullptr;
  }
  const uint32_t code = a->getCode();
  if (code == Kyvane2::codeOk && form == Form::blocking)
    take(*a);
  delete a;
  return code;
}

template <class A, class Start>
uint32_t KySession::runAsync(Kind kind, Kyvane2AsyncCall *call, Start &&start)
{
  return run<A>(kind, call, Form::async, start, [](A &) {});
}

namespace KySessionArgs
{
inline bool given(const char *s) { return s && *s; }
inline std::string text(const char *s) { return s ? std::string(s) : std::string(); }
// Every element given, at least one; the set holds them once each in byte order.
bool toSet(const char *const *list, uint32_t count, std::set<std::string> &out);

// Blocking take-backs: the result object, or a value the result points to.
template <class Interface, class A>
void takeObject(A &action, Interface **out)
{
  *out = static_cast<Interface *>(action.takeResult());
}
} // namespace KySessionArgs
