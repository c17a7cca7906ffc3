#pragma once
// The IP Helper headers in the order they need: Winsock before the IP Helper API.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on
