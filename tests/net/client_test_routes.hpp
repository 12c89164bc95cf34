#pragma once

#include "support/loopback_server.hpp"

namespace zelmoro::testing {

// What the HTTP client's suite asks of a server: /hello, /echo, /slow, /trickle, /broken,
// /cut, /old, /loop, /bytes and /cookies.
void add_client_test_routes(LoopbackServer& server);

}  // namespace zelmoro::testing
