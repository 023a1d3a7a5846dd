#include "services/updates/UpdateCheck.h"

UpdateCheck::UpdateCheck (std::function<void (const Release&)> callback, ServiceLife::AliveFlag aliveFlag)
    : ServiceThread ("Velmor update check", 12000), onRelease (std::move (callback)),
      alive (aliveFlag != nullptr ? std::move (aliveFlag) : ServiceLife::makeAliveFlag())
{
    ServiceLife::record ("made UpdateCheck");
}

UpdateCheck::~UpdateCheck()
{
    alive->store (false);
    stop();
    ServiceLife::record ("stopped UpdateCheck");
}
