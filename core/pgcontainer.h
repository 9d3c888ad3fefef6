#pragma once

#include "core/coreglobal.h"
#include "core/propagatornull.h"
#include "core/propagatortable.h"

// An extended module's stream names: sends through an unwired name vanish.
class ZO_CORE_EXPORT PGContainer : public PropagatorTable<PropagatorStream, PropagatorStreamNull>
{
public:
    PGContainer();
    ~PGContainer() override;
};
