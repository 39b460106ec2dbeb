#pragma once
// The type query of actions, the action manager and poll messages: cast(id) answers the
// object itself when it is of the kind named by id, else null.

#include <cstdint>

class KydRtti
{
public:
  enum : int32_t
  {
    castDownload = 0, // the Download action and the actions built on it
    castPollProgress = 1
  };

  virtual KydRtti *cast(int32_t id)
  {
    (void)id;
    return nullptr;
  }
  virtual ~KydRtti() = default;
};
