/*
 * Defaulted members; the behaviour is the inherited table's, with the feedback null fallback.
 */
#include "core/pgfbcontainer.h"

PGFBContainer::PGFBContainer() = default;

PGFBContainer::~PGFBContainer() = default;
