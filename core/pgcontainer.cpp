/*
 * Defaulted members; the behaviour is the inherited table's, with the stream null fallback.
 */
#include "core/pgcontainer.h"

PGContainer::PGContainer() = default;

PGContainer::~PGContainer() = default;
