#pragma once

#include "support/loopback_server.hpp"

namespace zelmoro::testing {

// What the HTTP client's suite asks of a server: /hello, /echo, /slow, /trickle, /broken,
// /old, /loop, /bytes and /cookies. Served in the suite itself on Linux, and by
// zelmoro-http-test-server to the suite's Windows program under Wine.
void add_client_test_routes(LoopbackServer& server);

}  // namespace zelmoro::testing
