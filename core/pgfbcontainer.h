#pragma once

#include "core/coreglobal.h"
#include "core/propagatornull.h"
#include "core/propagatortable.h"

// An extended module's feedback names: requests through an unwired name get
// the null propagator's empty answers.
class ZO_CORE_EXPORT PGFBContainer
    : public PropagatorTable<PropagatorFeedback, PropagatorFeedbackNull>
{
public:
    PGFBContainer();
    ~PGFBContainer() override;
};
