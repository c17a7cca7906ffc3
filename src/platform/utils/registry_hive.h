#pragma once
// Older name of the registry's interface, kept for callers that still include it.
#include "platform/utils/registry_key.h"
