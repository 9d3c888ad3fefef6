#pragma once

// Registers the records that travel through queued connections, under the
// names that signature-based connections use. Call once before any
// component is created.
void registerMetaTypes();
