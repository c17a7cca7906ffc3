#pragma once
// Symbols are hidden by default; OVRT_API marks the library's exported interface.
#define OVRT_API __attribute__((visibility("default")))
